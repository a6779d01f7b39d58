"""Conflicts: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class Conflicts(KiwoCase):
    def test_held_combination_is_reported_once(self):
        ready = self.suite.c("hotkey-held")
        if os.path.exists(ready):
            os.remove(ready)
        self.spawn_helper("hold-hotkey", "7", "0x50", r"C:\hotkey-held", "120")
        wait_for("the other program's hotkey", lambda: os.path.exists(ready))
        self.start_kiwo()
        self.wait_balloon("Hotkey Ctrl+Shift+Alt+P is used by another app.")
        self.assertEqual(len(self.balloons()), 1)

    def test_empty_cycle_value_leaves_pause_free(self):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"),
                   "; mine\r\n[kiwo]\r\nHotkey.Cycle=\r\n")
        self.start_kiwo()
        self.hotkey("Pause")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_balloon("Keep Screen On")
        self.assertEqual(self.balloons(), ["Keep Screen On"], "Pause did nothing")
        self.assertEqual(self.ini(), "; mine\r\n\r\n[kiwo]\r\nHotkey.Cycle=\r\nCleanExit=0\r\n")
