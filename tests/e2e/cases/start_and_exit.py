"""StartAndExit: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class StartAndExit(KiwoCase):
    def test_start_single_instance_and_exit(self):
        proc = self.start_kiwo()
        self.assertEqual(self.ini(), "[kiwo]\r\nCleanExit=0\r\n")
        # The new file begins with every key the user may set, commented out.
        whole = self.decode_ini(self.read_bytes(self.settings_path()))
        self.assertTrue(whole.startswith("; Kiwo's settings"), whole)
        self.assertIn("\r\n; Hotkey.KeepScreenOn=Ctrl+Shift+Alt+S\r\n", whole)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.tip(), "Kiwo %s Off" % DASH)
        self.assertEqual(self.balloons(), [], "no hotkey conflict in a clean desktop")
        second = self.suite.wine(r"C:\kiwo\kiwo.exe", timeout=30)
        self.assertEqual(second.returncode, 0)
        self.assertIsNone(proc.poll(), "the first instance keeps running")
        # The timer sub-menu is disabled while Off: choosing from it does nothing.
        self.menu(*(["Down"] * 6), "Right", "Return", "Escape", "Escape")
        time.sleep(0.5)
        self.assertEqual(self.tip(), "Kiwo %s Off" % DASH)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.ini(), "[kiwo]\r\nCleanExit=1\r\n")
