"""PowerPlans: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)
from cases.command_line import CommandLine


class PowerPlans(KiwoCase):
    def test_user_plan_saved_once_and_restored(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.active_plan(), SAVER)
        self.assertEqual(self.ini_value("SavedPlanGuid"), USER_PLAN)
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.assertEqual(self.active_plan(), PERF)
        self.assertEqual(self.ini_value("SavedPlanGuid"), USER_PLAN, "the user's plan, not saver")
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")
        # What is in force is read before each change: nothing else is written.
        self.assertEqual([line for line in self.power_log() if line != "PowerGetActiveScheme"], [
            "PowerSetActiveScheme " + SAVER, "PowerSetActiveScheme " + PERF,
            "PowerSetActiveScheme " + USER_PLAN])

    def test_refused_plan_shows_the_failure_and_falls_back_to_off(self):
        self.write(self.power_file("refuse.txt"), PERF)
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.hotkey("ctrl+shift+alt+h")
        self.wait_balloon("Windows could not activate this mode %s the power plan may not exist "
                          "on this PC." % DASH)
        self.wait_icon("off")
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")

    def test_a_plan_this_pc_lacks_is_refused_at_once_behind_a_hold(self):
        """Asked for while a program keeps the PC awake, High Performance
        waits behind that hold; on a PC without its plan it is refused at
        once, with the reason, rather than accepted and lost later."""
        self.write(self.power_file("refuse.txt"), PERF)
        self.start_kiwo()
        pid = self.helper_pid("helper.pid", 20)
        self.assertEqual(CommandLine.kiwo(self, "awake", "--pid", pid)[0], 0)
        code, out, err = CommandLine.kiwo(self, "performance")
        self.assertEqual(code, 1, out + err)
        self.assertIn("plan", err)
        code, out, _ = CommandLine.kiwo(self, "status", "--json")
        self.assertEqual(code, 0)
        self.assertNotIn("high-performance", out)
        self.assertEqual(self.active_plan(), USER_PLAN)

    def test_crash_recovery_puts_the_plan_back_first(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.active_plan(), SAVER)
        self.kill_kiwo(proc)
        self.assertEqual(self.ini_value("CleanExit"), "0")
        self.start_kiwo()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")
        # Read first, put back, read back: nothing is put back blind.
        self.assertEqual(self.power_log()[-3:], ["PowerGetActiveScheme", "PowerSetActiveScheme " + USER_PLAN,
                                                 "PowerGetActiveScheme"])
        self.assertEqual(self.icon_mode(), "off")

    def test_exit_restores_and_a_failed_restore_is_retried_next_start(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.write(self.power_file("refuse.txt"), USER_PLAN)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.ini_value("CleanExit"), "0")
        self.assertEqual(self.ini_value("SavedPlanGuid"), USER_PLAN)
        self.assertEqual(self.active_plan(), PERF)
        os.remove(self.power_file("refuse.txt"))
        self.suite.kill_wine()
        proc = self.start_kiwo()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.ini(), "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=\r\n")
        self.assertEqual(self.active_plan(), USER_PLAN)

    def test_logoff_restores_the_plan(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        result = self.kiwoctl("end-session")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini_value("CleanExit"), "1")
        self.assertIsNone(proc.poll())
