"""Triggers: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)
from cases.command_line import CommandLine
from cases.holds import Holds


class Triggers(KiwoCase):
    """Kiwo keeps the PC awake by itself on the real exe: programs that run
    (with a window, and without one), a program in front, a full-screen
    one, the menu's item for the program in front, the schedule, mains
    only, and Off by hand while a trigger holds."""

    kiwo = CommandLine.kiwo
    status = Holds.status

    def settings(self, text):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\n" + text)

    def run_program(self, name, *args):
        """The helper under another name (C:\\kiwo\\NAME), run with args and
        a pid file; returns its pid."""
        target = self.suite.c("kiwo", name)
        if not os.path.exists(target):
            shutil.copy2(os.path.join(self.suite.helpers_dir, "kiwoctl.exe"), target)
        pid_file = self.suite.c(name + ".pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        log_file = open(self.log_path, "ab")
        self.procs.append(subprocess.Popen(["wine", "C:\\kiwo\\" + name, *args, "C:\\" + name + ".pid"],
                                           # The first program of a session starts Wine's desktop,
                                           # whose tooltip trace the case reads.
                                           env=self.suite.env(WINEDEBUG="+tooltips"), stdin=subprocess.DEVNULL,
                                           stdout=log_file, stderr=log_file))
        return wait_for(name + "'s pid", lambda: os.path.exists(pid_file) and self.read(pid_file))

    def holds(self):
        """(who, why, mode) of each hold; a trigger's who is its key, and its
        label (in the user's language) stands where a program's why does."""
        return [(h["who"], h["label"] if h.get("trigger") else h["why"], h["mode"]) for h in self.status()["holds"]]

    def click_menu_row(self, row):
        """Opens the menu and clicks its row-th item (Off 0, Timer 5,
        Settings... 6, Automatically 8; a separator is half a row), where the menu stands
        above the icon."""
        self.open_menu()
        self.top = self.menu_top()
        y = self.top + 9 + 17 * row + 9 * (row >= 3) + 9 * (row >= 5) + 9 * (row >= 6)
        subprocess.run(["xdotool", "mousemove", "580", str(y), "click", "1"], check=True)

    def test_programs_with_a_window_and_without_one_hold_while_they_run(self):
        self.settings("AwakeWhileRunning=worker\r\nScreenOnWhileRunning=viewer.exe\r\n")
        self.start_kiwo()
        self.assertEqual(self.icon_mode(), "off")
        # A window of a watched program: Windows tells Kiwo at once (Wine 8
        # sends no EVENT_OBJECT_SHOW; there the snapshot finds it).
        self.run_program("viewer.exe", "window", "14", "plain")
        wait_for("the display icon", lambda: self.icon_mode() == "display", timeout=13)
        self.assertEqual(self.holds(), [("ScreenOnWhileRunning", "while viewer.exe runs", "keep-screen-on")])
        self.wait_icon("off")
        # No window: the next snapshot, at most 10 s later, finds it.
        self.run_program("worker.exe", "sleep", "40")
        wait_for("the awake icon", lambda: self.icon_mode() == "system", timeout=16)
        self.assertEqual(self.tip(), "Kiwo %s Keep PC Awake %s while worker.exe runs" % (DASH, DASH))
        # Off by hand: the trigger waits for its program to end and come
        # back; meanwhile nothing holds. (A click: the keyboard stays with
        # the helper's window under Xvfb.)
        self.click_menu_row(0)
        self.wait_icon("off")
        time.sleep(12)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.holds(), [])

    # Wine 8 tells no other process that the foreground changed (the native
    # cases drive that event): here Kiwo's look at start reads what is in
    # front, and the trigger ends with its program.
    def screen_held_from_the_start(self, setting, program, how, label, key):
        self.settings(setting + "\r\n")
        self.run_program(program, "window", "12", how)
        self.start_kiwo()
        wait_for("the display icon", lambda: self.icon_mode() == "display", timeout=8)
        self.assertEqual(self.holds(), [(key, label, "keep-screen-on")])

    def test_a_program_in_front(self):
        self.screen_held_from_the_start("ScreenOnWhileInFront=presenter.exe", "presenter.exe", "front",
                                        "while presenter.exe is in front", "ScreenOnWhileInFront")

    def test_a_full_screen_program(self):
        self.screen_held_from_the_start("ScreenOnWhileFullScreen=1", "player.exe", "full",
                                        "while player.exe is full screen", "ScreenOnWhileFullScreen")

    def test_a_captioned_window_over_the_whole_monitor_is_no_full_screen(self):
        # As a maximized window stands where the taskbar hides itself.
        self.settings("ScreenOnWhileFullScreen=1\r\n")
        self.run_program("editor.exe", "window", "12", "covering")
        self.start_kiwo()
        time.sleep(2)
        self.assertEqual(self.holds(), [])

    def test_the_menu_keeps_the_pc_awake_while_the_program_in_front_runs(self):
        self.start_kiwo()
        self.run_program("editor.exe", "window", "20", "quiet")
        time.sleep(1)
        # Automatically > Keep awake while editor.exe runs, by the mouse:
        # the sub-menu opens to the left of the menu, at the screen's edge.
        self.click_menu_row(8)  # Automatically
        time.sleep(1)
        subprocess.run(["xdotool", "mousemove", "380", str(self.top + 113), "click", "1"], check=True)
        wait_for("the awake icon", lambda: self.icon_mode() == "system")
        self.assertIn("AwakeWhileRunning=editor.exe", self.read(os.path.join(self.settings_folder(), "kiwo.ini")))
        self.assertEqual(self.holds(), [("AwakeWhileRunning", "while editor.exe runs", "keep-pc-awake")])

    def test_the_schedule_holds_within_its_range_and_ends_at_its_minute(self):
        # A range around the minute the clock shows now (Wine's local time is
        # the machine's) that ends at the next minute, or at the one after
        # when this one is nearly over: Kiwo's look at start finds it held,
        # and the timer it sets for the range's end must then fire on that
        # minute. Ends are the same timer as starts, which the native cases
        # drive at every boundary; here no case waits for two of them.
        now = time.time()
        late = time.localtime(now).tm_sec > 45
        start = time.localtime(now - 60)
        end = time.localtime(now + (120 if late else 60))
        day = time.strftime("%a", start)
        self.settings("AwakeSchedule=%s %02d:%02d-%02d:%02d\r\n" % (day, start.tm_hour, start.tm_min, end.tm_hour,
                                                                    end.tm_min))
        self.start_kiwo()
        wait_for("the awake icon", lambda: self.icon_mode() == "system", timeout=8)
        self.assertEqual(self.tip(), "Kiwo %s Keep PC Awake %s schedule until %02d:%02d" % (DASH, DASH, end.tm_hour,
                                                                                           end.tm_min))
        # On the minute: not before it, and within a second or two after.
        boundary = (int(now) // 60 + (2 if late else 1)) * 60
        wait_for("the schedule's end", lambda: self.icon_mode() == "off", timeout=boundary - time.time() + 5)
        self.assertGreaterEqual(time.time(), boundary - 1)

    def test_the_automatically_menu_switches_its_keys_and_the_balloons_follow(self):
        self.settings("TriggerBalloons=1\r\nScreenOnWhileRunning=viewer.exe\r\n")
        self.start_kiwo()
        ini = os.path.join(self.settings_folder(), "kiwo.ini")
        # No program in front: the sub-menu opens on its two check items.
        self.menu("Up", "Up", "Up", "Up", "Right", "Return")
        wait_for("ScreenOnWhileFullScreen=1", lambda: "ScreenOnWhileFullScreen=1" in (self.read(ini) or ""))
        self.menu("Up", "Up", "Up", "Up", "Right", "Down", "Return")
        wait_for("TriggersOnlyOnMains=1", lambda: "TriggersOnlyOnMains=1" in (self.read(ini) or ""))
        self.menu("Up", "Up", "Up", "Up", "Right", "Up", "Return")
        wait_for("an editor with the file", lambda: self.kiwo_pids(b"notepad"), timeout=20)
        # A trigger's start and its end, each with a balloon (the helper's
        # window then keeps the keyboard: the menu's steps come first).
        self.run_program("viewer.exe", "window", "16", "plain")
        self.wait_balloon("Keep Screen On %s while viewer.exe runs" % DASH, timeout=14)
        self.wait_balloon("Off", timeout=20)
        self.assertEqual(self.icon_mode(), "off")

    def test_mains_only_follows_the_charger(self):
        self.settings("AwakeWhileRunning=worker.exe\r\nTriggersOnlyOnMains=1\r\n")
        self.start_kiwo(battery=True)
        self.run_program("worker.exe", "window", "40", "plain")
        wait_for("the awake icon", lambda: self.icon_mode() == "system", timeout=13)
        self.plug(False)
        self.wait_icon("off")
        self.plug(True)
        self.wait_icon("system")
