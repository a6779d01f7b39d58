"""PowerModes: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class PowerModes(KiwoCase):
    """A Modern Standby laptop: no Power saver or High performance plan, only
    the power modes of the Settings app, one for mains and one for battery."""

    def laptop(self, overlays=True):
        self.write(self.power_file("refuse.txt"), SAVER + "\r\n" + PERF)
        if overlays:
            self.write(self.power_file("overlays.txt"), "offered")

    def power_mode(self):
        return self.read(self.power_file("overlay-mains.txt")) or BALANCED_MODE

    def test_plan_modes_use_the_power_mode_and_put_the_users_back(self):
        self.laptop()
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_balloon("Power Saver")
        self.wait_icon("saver")
        self.assertEqual(self.power_mode(), BEST_EFFICIENCY)
        self.assertEqual(self.active_plan(), USER_PLAN, "the plan stays the user's")
        self.assertEqual(self.ini_value("SavedOverlayGuid"), BALANCED_MODE + ";mains")
        self.hotkey("ctrl+shift+alt+h")
        self.wait_balloon("High Performance")
        self.wait_icon("perf")
        self.assertEqual(self.power_mode(), BEST_PERFORMANCE)
        self.assertEqual(self.ini_value("SavedOverlayGuid"), BALANCED_MODE + ";mains")
        self.assertEqual(self.tip(), "Kiwo %s High Performance" % DASH)
        # Sign-out puts the user's mode back.
        self.assertEqual(self.kiwoctl("end-session").returncode, 0)
        self.assertEqual(self.power_mode(), BALANCED_MODE)
        self.assertEqual(self.ini_value("CleanExit"), "1")
        # And so does Exit, after a plan mode chosen again.
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.power_mode(), BALANCED_MODE)
        self.assertEqual(self.ini_value("SavedOverlayGuid"), "")
        self.assertEqual(self.ini_value("CleanExit"), "1")

    def test_killed_in_a_power_mode_the_next_start_puts_it_back(self):
        self.laptop()
        self.write(self.power_file("overlay-mains.txt"), BEST_PERFORMANCE)  # the user's choice
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.power_mode(), BEST_EFFICIENCY)
        self.kill_kiwo(proc)
        self.start_kiwo()
        self.assertEqual(self.power_mode(), BEST_PERFORMANCE)
        self.assertEqual(self.ini_value("SavedOverlayGuid"), "")
        self.assertEqual(self.icon_mode(), "off")

    def test_without_plans_or_power_modes_the_mode_is_refused(self):
        self.laptop(overlays=False)
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+h")
        self.wait_balloon(PLAN_UNAVAILABLE)
        self.wait_icon("off")
        self.assertEqual(self.power_mode(), BALANCED_MODE)
        self.assertIn(self.ini_value("SavedOverlayGuid"), (None, ""))
        self.assertNotIn("PowerSetActiveOverlayScheme " + BEST_PERFORMANCE, self.power_log())
