"""Holds: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)
from cases.command_line import CommandLine


class Holds(KiwoCase):
    """Several scripts' holds at once on the real programs: each with its
    owner, each ending with its process, listed by status."""

    kiwo = CommandLine.kiwo

    def status(self):
        code, out, err = self.kiwo("status", "--json")
        self.assertEqual(code, 0, out + err)
        return json.loads(out)

    def test_two_scripts_run_from_cmd_are_named_for_their_scripts(self):
        self.start_kiwo()
        pid = self.helper_pid("helper.pid", 30)
        for name in ("backup.bat", "render.cmd"):
            self.write(self.suite.c(name), "@echo off\r\nC:\\kiwo\\kiwo.com awake --pid %s\r\n" % pid)
            result = self.suite.wine("cmd", "/c", "C:\\" + name, timeout=60)
            self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(h["who"] for h in self.status()["holds"]), ["backup.bat", "render.cmd"])

    def test_two_scripts_holds_survive_each_other_and_off(self):
        self.start_kiwo()
        a = self.helper_pid("a.pid", 60)
        b = self.helper_pid("b.pid", 60)
        self.assertEqual(self.kiwo("awake", "--pid", a, "--who", "backup", "--why", "nightly copy")[0], 0)
        self.assertEqual(self.kiwo("screen", "--for", "2m")[0], 0)
        code, out, _ = self.kiwo("off")
        self.assertEqual(code, 0)
        self.assertEqual(out.splitlines()[0], "keep-pc-awake, while process %s runs" % a,
                         "script B's off ends its own, not A's hold")
        self.wait_icon("system")
        self.assertEqual(self.kiwo("screen", "--pid", b, "--who", "build")[0], 0)
        self.wait_icon("display")
        status = self.status()
        self.assertEqual(status["mode"], "keep-screen-on")
        self.assertEqual([(h["who"], h["why"], h["mode"], h["pid"], h["inForce"]) for h in status["holds"]],
                         [("backup", "nightly copy", "keep-pc-awake", int(a), False),
                          ("build", "", "keep-screen-on", int(b), True)])
        code, out, _ = self.kiwo("status")
        # Beside the name it chose, the process that asked (kiwo.com).
        self.assertIn("* build: keep-screen-on, while process %s runs [asked by kiwo.com, PID " % b, out)
        self.assertEqual(self.kiwo("off", "--who", "BUILD")[0], 0)
        self.wait_icon("system")
        self.assertEqual([h["who"] for h in self.status()["holds"]], ["backup"])
        self.assertEqual(self.kiwo("off", "--all")[:2], (0, "off"))
        self.wait_icon("off")
        self.assertEqual(self.status()["holds"], [])

    def test_while_holds_as_long_as_any_process_of_that_name_runs(self):
        self.start_kiwo()
        first = self.helper_pid("first.pid", 4)
        second = self.helper_pid("second.pid", 14)
        code, out, _ = self.kiwo("awake", "--while", "kiwoctl.exe")
        self.assertEqual(code, 0, out)
        held = self.status()
        self.assertEqual((held["ends"], held["process"]), ("process", "kiwoctl.exe"))
        # The first one ends after 4 s: the hold moves on to the second.
        time.sleep(7)
        held = self.status()
        self.assertEqual((held["mode"], held["pid"]), ("keep-pc-awake", int(second)), first)
        self.assertEqual(self.icon_mode(), "system")
        self.wait_balloon("kiwoctl.exe ended %s mode turned off." % DASH, timeout=30)
        self.wait_icon("off")

    def test_a_console_hold_is_listed_and_ends_with_its_console(self):
        self.start_kiwo()
        proc = subprocess.Popen(["wine", r"C:\kiwo\kiwo.com", "awake", "--who", "render", "--why", "frames", "--",
                                 r"C:\kiwo\kiwoctl.exe", "sleep", "8", r"C:\render.pid"],
                                env=self.suite.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the command's hold in the list",
                     lambda: [h["who"] for h in self.status()["holds"]] == ["render"], timeout=30)
            self.assertEqual(self.status()["holds"][0]["why"], "frames")
            self.wait_icon("system")
            self.assertEqual(proc.wait(timeout=60), 0)
            wait_for("the hold gone with its console", lambda: self.status()["holds"] == [], timeout=15)
            self.wait_icon("off")
        finally:
            if proc.poll() is None:
                proc.kill()

    def test_a_hold_on_the_channel_names_who_asked_and_ends_with_its_connection(self):
        # A program writes to the pipe's name itself, claiming another's
        # name and PID: the list shows the name it chose beside the process
        # that really asked, as Windows names it; its kill ends the hold at
        # once.
        self.start_kiwo()
        forger, ready = self.helper_ready("forged.json", "pipe-hold", r"C:\forged.json", "60")
        wait_for("the forger's answer", lambda: self.read(ready))
        self.assertTrue(json.loads(self.read(ready))["accepted"])
        self.wait_icon("system")
        held = self.status()["holds"]
        self.assertEqual([(h["who"], h["why"], h["connection"]) for h in held], [("backup.exe", "forged", True)])
        client = held[0]["client"]
        self.assertEqual((client["image"], client["verified"]), ("kiwoctl.exe", True))
        self.assertNotEqual(client["pid"], 4, "not the PID it claimed")
        code, out, _ = self.kiwo("status")
        self.assertIn("backup.exe: keep-pc-awake, while process %d runs \u2014 forged [asked by kiwoctl.exe, PID %d]"
                      % (client["pid"], client["pid"]), out)
        forger.kill()
        forger.wait()
        killed = time.monotonic()
        wait_for("the hold gone with its connection", lambda: self.status()["holds"] == [], timeout=10)
        self.assertLess(time.monotonic() - killed, 5.0)
        self.wait_icon("off")

    def test_a_program_that_made_the_channels_name_first_is_not_believed(self):
        self.helper_ready("squat.ready", "pipe-squat", r"C:\squat.ready", "60")
        for args in (("status", "--json"), ("awake",)):
            code, out, err = self.kiwo(*args)
            self.assertEqual((code, out), (3, ""), args)
            self.assertIn("Kiwo's channel is served by another program (C:\\kiwo\\kiwoctl.exe)", err)
            self.assertNotIn("ghost", out + err)

    def test_off_all_tells_a_console_hold_to_let_go_and_its_command_goes_on(self):
        self.start_kiwo()
        err_path = os.path.join(self.suite.work, "console.err")
        with open(err_path, "wb") as err:
            proc = subprocess.Popen(["wine", r"C:\kiwo\kiwo.com", "awake", "--who", "render", "--",
                                     r"C:\kiwo\kiwoctl.exe", "sleep", "12", r"C:\render.pid"],
                                    env=self.suite.env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err)
        try:
            wait_for("the command's hold in the list",
                     lambda: [h["who"] for h in self.status()["holds"]] == ["render"], timeout=30)
            code, out, _ = self.kiwo("off", "--all")
            self.assertEqual((code, out), (0, "off"))
            wait_for("kiwo.com saying it let go",
                     lambda: b"let go of the PC (off --all)" in open(err_path, "rb").read(), timeout=10)
            self.assertEqual(self.status()["holds"], [])
            self.assertIsNone(proc.poll(), "the command still runs")
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            if proc.poll() is None:
                proc.kill()

    def test_a_pid_hold_is_taken_back_after_a_crash(self):
        # The tray crashes while a script's --pid hold stands; the next
        # start finds the very process still running and holds for it
        # again, until it ends.
        tray = self.start_kiwo()
        pid = self.helper_pid("backup.pid", 25)
        self.assertEqual(self.kiwo("awake", "--pid", pid, "--who", "backup", "--why", "nightly")[0], 0)
        for unix_pid in self.kiwo_pids():
            os.kill(unix_pid, signal.SIGKILL)
        tray.wait(timeout=30)
        self.start_kiwo(wait=False)
        wait_for("the new tray answering", lambda: self.kiwo("status")[0] == 0, timeout=60)
        held = self.status()["holds"]
        self.assertEqual([(h["who"], h["why"], h["pid"]) for h in held], [("backup", "nightly", int(pid))])
        self.wait_icon("system")
        wait_for("the hold gone with its process", lambda: self.status()["holds"] == [], timeout=40)
        self.wait_icon("off")

    def test_twenty_holds_come_back_after_the_tray_restarts(self):
        # Twenty kiwo.com holds, each for its own command; the tray is killed
        # half-way through their ends and started again: each offers its
        # hold to the new tray, and the list is whole again at once.
        tray = self.start_kiwo()
        rng = random.Random(20261220)
        jobs = {}
        for i in range(20):
            jobs["job%02d" % i] = subprocess.Popen(
                ["wine", r"C:\kiwo\kiwo.com", "awake", "--who", "job%02d" % i, "--",
                 r"C:\kiwo\kiwoctl.exe", "sleep", "120", r"C:\job%02d.pid" % i],
                env=self.suite.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        try:
            def listed():
                return sorted(h["who"] for h in self.status()["holds"])
            wait_for("all twenty holds listed", lambda: listed() == sorted(jobs), timeout=90)
            order = sorted(jobs)
            rng.shuffle(order)
            for who in order[:7]:
                jobs.pop(who).kill()
                wait_for("%s's hold gone with its console" % who, lambda: who not in listed(), timeout=10)
            # A crash: the tray's own process ends; the consoles run on.
            for pid in self.kiwo_pids():
                os.kill(pid, signal.SIGKILL)
            tray.wait(timeout=30)
            self.start_kiwo(wait=False)
            wait_for("the new tray answering", lambda: self.kiwo("status")[0] == 0, timeout=60)
            served = time.monotonic()
            wait_for("every hold back in the list", lambda: listed() == sorted(jobs), timeout=10)
            # Each look here is a kiwo.com of its own, which Wine takes about
            # half a second to start: the list was whole sooner than this.
            back = time.monotonic() - served
            print("[e2e] thirteen holds back %.2f s after the new tray first answered" % back, file=sys.stderr)
            self.assertLess(back, 3.0, "within a second or two of the new tray")
            self.wait_icon("system")
            for who in order[7:]:
                jobs.pop(who).kill()
                wait_for("%s's hold gone with its console" % who, lambda: who not in listed(), timeout=10)
            self.wait_icon("off")
        finally:
            for proc in jobs.values():
                proc.kill()

    def test_another_program_named_kiwo_exe_is_not_asked(self):
        # A program called kiwo.exe, in another folder, with a window of
        # Kiwo's class: not this Kiwo.
        os.makedirs(self.suite.c("other"), exist_ok=True)
        shutil.copy(self.suite.c("kiwo", "kiwoctl.exe"), self.suite.c("other", "kiwo.exe"))
        ready = self.suite.c("spoof.ready")
        if os.path.exists(ready):
            os.remove(ready)
        log_file = open(self.log_path, "ab")
        spoof = subprocess.Popen(["wine", r"C:\other\kiwo.exe", "spoof", r"C:\spoof.ready", "60"],
                                 env=self.suite.env(), stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
        try:
            wait_for("the other kiwo.exe's window", lambda: os.path.exists(ready))
            # Not asked, only named: this kiwo.com's own Kiwo does not run.
            code, out, _ = self.kiwo("status", "--json")
            self.assertEqual((code, out.lower()), (4, '{"running":false,"other":"c:\\\\other\\\\kiwo.exe"}'))
            self.assertEqual(self.kiwo("off")[:2], (0, "off"))
        finally:
            spoof.kill()
            spoof.wait()
            log_file.close()

    def test_a_second_copys_status_names_the_kiwo_that_runs(self):
        self.start_kiwo()
        second = self.suite.c("kiwo2")
        os.makedirs(second, exist_ok=True)
        shutil.copy2(self.suite.c("kiwo", "kiwo.com"), second)
        result = self.suite.wine(r"C:\kiwo2\kiwo.com", "status", timeout=60)
        err = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 4, err)
        self.assertIn("another copy runs: c:\\kiwo\\kiwo.exe", err.lower())

    def test_a_caret_in_a_script_reaches_a_batch_file_as_one_argument(self):
        self.write(self.suite.c("t.bat"), "@echo off\r\necho [%1] [%2]\r\n")
        # (Wine's cmd expands variables once more than Windows' does: the
        # guard of "%" is pinned by the unit tests, not here.)
        self.write(self.suite.c("run.bat"), "@echo off\r\n"
                   "C:\\kiwo\\kiwo.com awake -- C:\\t.bat a^&ver b^|more\r\n")
        result = self.suite.wine("cmd", "/c", r"C:\run.bat", timeout=120)
        out = result.stdout.decode("utf-8", "replace")
        self.assertIn('["a&ver"] ["b|more"]', out)
        self.assertNotIn("Wine", out, "ver did not run")

    def test_sixteen_kiwo_exe_requests_at_once_are_all_carried_out(self):
        self.start_kiwo()
        procs = [subprocess.Popen(["wine", r"C:\kiwo\kiwo.exe", "screen", "--for", "%dm" % (10 + i)],
                                  env=self.suite.env(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for i in range(16)]
        codes = [p.wait(timeout=120) for p in procs]
        self.assertEqual(codes, [0] * 16)
        self.wait_icon("display")


    def test_off_after_a_crash_in_a_plan_mode_gives_the_plan_back(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.kill_kiwo(proc)
        self.assertEqual(self.active_plan(), SAVER)
        # kiwo.com starts the tray it needs with the power double, as the
        # case's own start does.
        env = self.suite.env(WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;powrprof=n")
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(["wine", r"C:\kiwo\kiwo.com", "off"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=out, timeout=90).returncode
            out.seek(0)
            text = out.read().decode("utf-8", "replace").strip()
        self.assertEqual((code, text), (0, "off"))
        self.assertEqual(self.active_plan(), USER_PLAN, "the crashed run's plan is given back")
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")

    def settings_windows_path(self):
        return "C:\\" + os.path.relpath(self.settings_path(), self.suite.c()).replace("/", "\\")

    def test_off_with_no_tray_tells_of_a_console_that_holds_by_itself(self):
        # kiwo.com --hold keeps the PC awake from its own process: an off
        # with no tray cannot end it, and says so.
        holder = subprocess.Popen(["wine", r"C:\kiwo\kiwo.com", "awake", "--hold"], env=self.suite.env(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the holding console", lambda: self.kiwo_pids(b"kiwo\\kiwo.com") != [], timeout=30)
            code, out, _ = self.kiwo("off")
            self.assertEqual(code, 0)
            self.assertEqual(out, "off (kiwo.com holding the PC by itself elsewhere: 1; "
                                  "each until its command or Ctrl+C ends it)")
            self.assertIsNone(self.settings_path(), "no tray was started for it")
        finally:
            for pid in self.kiwo_pids(b"kiwo\\kiwo.com"):
                os.kill(pid, signal.SIGKILL)
            holder.wait(timeout=30)

    def test_a_request_for_another_settings_file_is_refused(self):
        self.start_kiwo()
        code, out, err = self.kiwo("--config", r"C:\other.ini", "awake")
        self.assertEqual(code, 1, out + err)
        self.assertIn("another settings file", err)
        # status too: the state shown would be another file's tray's.
        code, out, err = self.kiwo("--config", r"C:\other.ini", "status")
        self.assertEqual((code, out), (1, ""), err)
        self.assertIn("another settings file", err)
        second = self.suite.wine(r"C:\kiwo\kiwo.exe", "awake", "--config", r"C:\other.ini", timeout=30)
        self.assertEqual(second.returncode, 1)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.kiwo("--config", self.settings_windows_path(), "awake")[0], 0)
        self.wait_icon("system")

    def test_no_default_current_directory_skips_the_consoles_folder(self):
        os.makedirs(self.suite.c("bin"), exist_ok=True)
        os.makedirs(self.suite.c("work"), exist_ok=True)
        self.write(self.suite.c("bin", "tool.bat"), "@echo from PATH\r\n")
        self.write(self.suite.c("work", "tool.bat"), "@echo from the current folder\r\n")
        self.write(self.suite.c("run.bat"), "@echo off\r\ncd /d C:\\work\r\nset PATH=C:\\bin;%PATH%\r\n"
                   "C:\\kiwo\\kiwo.com awake -- tool\r\nset NoDefaultCurrentDirectoryInExePath=1\r\n"
                   "C:\\kiwo\\kiwo.com awake -- tool\r\n")
        result = self.suite.wine("cmd", "/c", r"C:\run.bat", timeout=120)
        lines = result.stdout.decode("utf-8", "replace").split()
        out = " ".join(lines)
        self.assertEqual(out, "from the current folder from PATH", out)
