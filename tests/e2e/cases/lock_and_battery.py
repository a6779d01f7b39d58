"""LockAndBattery: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class LockAndBattery(KiwoCase):
    def exec_states(self):
        """The execution states Kiwo asked for, from Wine's relay trace."""
        with open(self.log_path, "rb") as f:
            data = f.read().decode("utf-8", "replace")
        return re.findall(r"Call (?:KERNEL32|KERNELBASE|kernel32|kernelbase)\.SetThreadExecutionState"
                          r"\(([0-9a-f]+)\)", data)

    def test_locked_session_lets_the_screen_of_keep_screen_on_sleep(self):
        # Relay only the one call, so the trace stays small and Kiwo fast.
        self.suite.reg(r"HKCU\Software\Wine\Debug", "RelayInclude",
                       "kernel32.SetThreadExecutionState;kernelbase.SetThreadExecutionState")
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"),
                   "[kiwo]\r\nScreenOffWhenLocked=1\r\n")
        proc = self.start_kiwo(debug="+tooltips,+relay")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_icon("display")
        wait_for("the display request", lambda: self.exec_states()[-1:] == ["80000003"])
        self.assertEqual(self.kiwoctl("session-change", "7").returncode, 0)
        wait_for("the display let go", lambda: self.exec_states()[-1:] == ["80000001"])
        self.assertEqual(self.icon_mode(), "display", "the mode stays Keep Screen On")
        self.assertEqual(self.kiwoctl("session-change", "8").returncode, 0)
        wait_for("the display held again", lambda: self.exec_states()[-1:] == ["80000003"])
        self.assertEqual(self.tip(), "Kiwo %s Keep Screen On" % DASH)
        self.assertEqual(self.exit_from_menu(proc), 0)
