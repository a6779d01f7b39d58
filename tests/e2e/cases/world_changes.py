"""WorldChanges: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class WorldChanges(KiwoCase):
    """The PC changes under Kiwo: unplugged and plugged in, the user's own
    plan or power mode picked in Windows behind Kiwo's back."""

    def laptop(self, source_modes=False):
        self.write(self.power_file("refuse.txt"), SAVER + "\r\n" + PERF)
        self.write(self.power_file("overlays.txt"), "offered")
        if source_modes:
            self.write(self.power_file("source-modes.txt"), "offered")
        self.write(self.power_file("overlay-battery.txt"), BETTER_PERFORMANCE)

    def mode_on(self, source):
        return self.read(self.power_file("overlay-%s.txt" % source)) or BALANCED_MODE

    def test_a_plan_mode_follows_the_pc_to_battery_with_its_timer(self):
        self.laptop()
        proc = self.start_kiwo(battery=True)
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.menu(*(["Down"] * 6), "Right", "Down", "Return")  # Timer > 1 hour
        self.tip(r"Kiwo %s High Performance \((1:00:00|0:5\d:\d\d) left\)" % DASH)
        self.plug(False)
        self.assertEqual(self.mode_on("battery"), BEST_PERFORMANCE)
        self.assertEqual(self.ini_value("SavedOverlayGuid"),
                         BALANCED_MODE + ";mains," + BETTER_PERFORMANCE + ";battery")
        self.tip(r"Kiwo %s High Performance \((1:00:00|0:5\d:\d\d) left\)" % DASH)
        self.plug(True)
        self.assertEqual(self.icon_mode(), "perf")
        # Power Saver on battery, then Keep PC Awake there, then mains: the
        # tray shows what the PC holds, and each source has its own back.
        self.plug(False)
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.mode_on("battery"), BEST_EFFICIENCY)
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.assertEqual(self.mode_on("battery"), BETTER_PERFORMANCE)
        self.plug(True)
        self.assertEqual(self.mode_on("mains"), BALANCED_MODE)
        self.assertEqual(self.icon_mode(), "system")
        self.assertEqual(self.ini_value("SavedOverlayGuid"), "")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.ini_value("CleanExit"), "1")

    def test_exit_on_battery_puts_mains_back_once_plugged_in(self):
        self.laptop()
        proc = self.start_kiwo(battery=True)
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.plug(False)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.mode_on("battery"), BETTER_PERFORMANCE)
        self.assertEqual(self.mode_on("mains"), BEST_PERFORMANCE, "Windows 10 sets the present source only")
        self.assertEqual(self.ini_value("CleanExit"), "0")
        self.suite.kill_wine()
        self.start_kiwo(battery=False)
        self.assertEqual(self.icon_mode(), "off")
        self.plug(True)
        wait_for("the mains mode back", lambda: self.mode_on("mains") == BALANCED_MODE)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.ini_value("SavedOverlayGuid"), "")

    def test_windows_11_puts_the_other_source_back_at_once(self):
        self.laptop(source_modes=True)
        proc = self.start_kiwo(battery=True)
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.plug(False)
        self.assertEqual(self.mode_on("battery"), BEST_EFFICIENCY)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.mode_on("mains"), BALANCED_MODE)
        self.assertEqual(self.mode_on("battery"), BETTER_PERFORMANCE)
        self.assertEqual(self.ini_value("CleanExit"), "1")
        self.assertIn("PowerSetUserConfiguredACPowerMode " + BALANCED_MODE, self.power_log())

    def test_the_users_newer_choice_stands(self):
        # The power mode picked in Settings over Kiwo's.
        self.laptop()
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.write(self.power_file("overlay-mains.txt"), BETTER_PERFORMANCE)
        self.assertEqual(self.kiwoctl("power-status").returncode, 0)
        self.wait_icon("off")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.mode_on("mains"), BETTER_PERFORMANCE)
        self.assertEqual(self.ini_value("CleanExit"), "1")
        # The plan picked in the Control Panel over Kiwo's.
        for name in ("refuse.txt", "overlays.txt", "overlay-mains.txt"):
            os.remove(self.power_file(name))
        self.suite.kill_wine()
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.write(self.power_file("active.txt"), USERS_OWN_PLAN)
        self.assertEqual(self.kiwoctl("power-status").returncode, 0)
        self.wait_icon("off")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.active_plan(), USERS_OWN_PLAN)
        self.assertNotIn("PowerSetActiveScheme " + USER_PLAN, self.power_log())
