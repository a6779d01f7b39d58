"""SessionTimer: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)
from cases.command_line import CommandLine


class SessionTimer(KiwoCase):
    def test_timer_counts_down_in_the_tip_and_cancels(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.menu(*(["Down"] * 6), "Right", "Return")  # Timer > 30 minutes
        tip = self.tip(r"Kiwo \u2014 Keep PC Awake \(0:(30:00|29:[0-5]\d) left\)")
        later = self.tip(r"Kiwo \u2014 Keep PC Awake \(0:29:[0-5]\d left\)")
        self.assertLess(later, tip, "the countdown moves on")
        self.menu(*(["Down"] * 6), "Right", "Up", "Return")  # Timer > Cancel timer
        self.tip("Kiwo \u2014 Keep PC Awake")
        self.assertEqual(self.icon_mode(), "system", "cancelling keeps the mode")

    def test_plus_fifteen_minutes_extends_the_timer(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.menu(*(["Down"] * 6), "Right", "Return")  # Timer > 30 minutes
        self.tip(r"Kiwo \u2014 Keep PC Awake \(0:(30:00|29:[0-5]\d) left\)")
        # Timer > +15 minutes: the third row from the sub-menu's foot.
        self.menu(*(["Down"] * 6), "Right", "Up", "Up", "Up", "Return")
        self.tip(r"Kiwo \u2014 Keep PC Awake \(0:(45:00|44:[0-5]\d) left\)")

    def test_the_reminder_comes_before_the_end_of_a_timer(self):
        # A minute's reminder before a timer of 75 seconds: due 15 seconds in.
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\nRemindBeforeEnd=1\r\n")
        self.start_kiwo()
        self.assertEqual(CommandLine.kiwo(self, "awake", "--for", "75s")[0], 0)
        self.wait_icon("system")
        self.wait_balloon("The timer ends in 1 min \u2014 click here to keep going for the same time again.",
                          timeout=40)
        self.assertEqual(self.icon_mode(), "system", "a reminder ends nothing")

    def test_until_asks_a_time_and_the_mode_ends_when_the_clock_shows_it(self):
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        # Timer > Until..., the seventh row; the time set in its picker.
        self.menu(*(["Down"] * 6), "Right", *(["Down"] * 6), "Return")
        now = time.localtime()
        target = (now.tm_hour * 60 + now.tm_min + 3 * 60 + 7) % 1440
        self.assertEqual(self.kiwoctl("clock-box", str(target // 60), str(target % 60)).returncode, 0)
        left = (target * 60 - (now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec)) % 86400
        tip = self.tip(r"Kiwo \u2014 Keep PC Awake \((\d+):(\d\d):(\d\d) left\)")
        shown = re.search(r"\((\d+):(\d\d):(\d\d) left\)", tip).groups()
        seconds = int(shown[0]) * 3600 + int(shown[1]) * 60 + int(shown[2])
        self.assertLess(abs(seconds - left), 90, (tip, target))
