"""Hotkeys: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class Hotkeys(KiwoCase):
    def test_mode_hotkeys_toggle_and_cycle_walks(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+s")
        self.wait_balloon("Keep Screen On")
        self.wait_icon("display")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_balloon("Off")
        self.wait_icon("off")
        self.hotkey("ctrl+shift+alt+a")
        self.wait_balloon("Keep PC Awake")
        self.wait_icon("system")
        self.assertEqual(self.tip(), "Kiwo %s Keep PC Awake" % DASH)
        # Pause cycles on from Keep PC Awake; Alt+` does the same.
        self.hotkey("Pause")
        self.wait_balloon("Power Saver")
        self.wait_icon("saver")
        self.hotkey("alt+grave")
        self.wait_balloon("High Performance")
        self.wait_icon("perf")
        self.hotkey("Pause")
        self.wait_balloon("Off", count=2)
        self.wait_icon("off")
