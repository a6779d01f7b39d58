"""CommandLine: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class CommandLine(KiwoCase):
    """kiwo.com against the real kiwo.exe."""

    def kiwo(self, *args, debug="-all", timeout=60):
        # Files, not pipes: a Wine program started on the way (kiwo.exe, the
        # desktop) may keep a pipe open after kiwo.com has ended.
        env = self.suite.env(WINEDEBUG=debug)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(["wine", r"C:\kiwo\kiwo.com", *args], env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=timeout)
            out.seek(0)
            err.seek(0)
            return (result.returncode, out.read().decode("utf-8", "replace").strip(),
                    err.read().decode("utf-8", "replace"))

    def test_no_instance_bad_input_and_help(self):
        code, out, err = self.kiwo("status")
        self.assertEqual(code, 3)
        self.assertIn("kiwo: Kiwo is not running", err)
        code, out, err = self.kiwo("awake", "--for", "soon")
        self.assertEqual(code, 2)
        self.assertIn('kiwo awake: bad duration "soon" (like 90m, 2h, 1h30m)', err)
        code, out, err = self.kiwo("awake", "--pid", "999999")
        self.assertEqual(code, 2)
        self.assertIn("kiwo: no process with id 999999", err)
        code, out, _ = self.kiwo("--help")
        self.assertEqual(code, 0)
        self.assertIn("Usage: kiwo VERB [OPTIONS]", out)
        self.assertIsNone(self.settings_path(), "nothing started, nothing written")

    def test_verbs_on_the_running_instance(self):
        self.start_kiwo()
        code, out, _ = self.kiwo("awake", "--for", "90m")
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^keep-pc-awake, 1:(30:00|29:[0-5]\d) left$")
        self.wait_icon("system")
        self.tip(r"Kiwo \u2014 Keep PC Awake \(1:(30:00|29:[0-5]\d) left\)")
        code, out, _ = self.kiwo("status", "--json")
        self.assertEqual(code, 0)
        self.assertRegex(out, r'^\{"running":true,"mode":"keep-pc-awake","ends":"duration","secondsLeft":\d+,'
                              r'"holds":\[\{"who":"you","why":"","mode":"keep-pc-awake","inForce":true,[^]]*\],"policies":\[\]\}$')
        # --until: two hours from Wine's local time.
        now = time.localtime()
        later = "%02d:%02d" % ((now.tm_hour + 2) % 24, now.tm_min)
        code, out, _ = self.kiwo("screen", "--until", later)
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^keep-screen-on, until %d:%02d \((2:00:00|1:59:[0-5]\d) left\)$"
                         % ((now.tm_hour + 2) % 24, now.tm_min))
        self.wait_icon("display")
        self.tip(r"Kiwo \u2014 Keep Screen On \((2:00:00|1:59:[0-5]\d) left\)")
        # A malformed message is refused, as malformed, and changes nothing.
        probe = json.loads(self.kiwoctl("pipe-send", "{\"kiwo\":1,\"verb\":\"nap\"}").stdout.decode())
        self.assertEqual((probe["accepted"], probe["reason"]), (False, "malformed"))
        self.assertEqual(self.icon_mode(), "display")
        code, out, _ = self.kiwo("saver")
        self.assertEqual((code, out), (0, "power-saver"))
        self.wait_icon("saver")
        self.assertEqual(self.active_plan(), SAVER)
        code, out, _ = self.kiwo("performance")
        self.assertEqual((code, out), (0, "high-performance"))
        self.wait_icon("perf")
        self.assertEqual(self.active_plan(), PERF)
        self.assertEqual(self.kiwo("off")[:2], (0, "off"))
        self.wait_icon("off")
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.kiwo("saver")[0], 0)
        self.wait_icon("saver")
        # kiwo.exe started again with a verb hands it over.
        second = self.suite.wine(r"C:\kiwo\kiwo.exe", "off", timeout=30)
        self.assertEqual(second.returncode, 0)
        self.wait_icon("off")
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.kiwo("status")[:2], (0, "off"))

    def test_pid_of_a_process_that_then_ends(self):
        self.start_kiwo()
        pid_file = self.suite.c("helper.pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        self.spawn_helper("sleep", "6", r"C:\helper.pid")
        wait_for("the helper's pid", lambda: os.path.exists(pid_file) and self.read(pid_file))
        pid = self.read(pid_file)
        code, out, _ = self.kiwo("awake", "--pid", pid, "--who", "helper")
        self.assertEqual((code, out.splitlines()[0]), (0, "keep-pc-awake, while process %s runs" % pid))
        self.wait_icon("system")
        self.assertEqual(self.tip(), "Kiwo %s Keep PC Awake (helper, PID %s)" % (DASH, pid))
        self.wait_balloon("PID %s ended %s mode turned off." % (pid, DASH))
        self.wait_icon("off")
        # --while: the first process of that name.
        os.remove(pid_file)
        self.spawn_helper("sleep", "6", r"C:\helper.pid")
        wait_for("the helper's pid", lambda: os.path.exists(pid_file) and self.read(pid_file))
        code, out, _ = self.kiwo("screen", "--while", "kiwoctl.exe")
        self.assertEqual((code, out.splitlines()[0]), (0, "keep-screen-on, while process %s runs" % self.read(pid_file)))
        self.wait_icon("display")
        self.wait_balloon("kiwoctl.exe ended %s mode turned off." % DASH)
        self.wait_icon("off")

    def test_command_runs_awake_and_passes_its_status_through(self):
        self.suite.reg(r"HKCU\Software\Wine\Debug", "RelayInclude",
                       "kernel32.SetThreadExecutionState;kernelbase.SetThreadExecutionState")
        code, _, err = self.kiwo("awake", "--", "cmd", "/c", "exit", "7", debug="+relay")
        self.assertEqual(code, 7)
        states = re.findall(r"SetThreadExecutionState\(([0-9a-f]+)\)", err)
        self.assertEqual(states[:1], ["80000001"], "held before the command ran")
        self.assertEqual(states[-1:], ["80000000"], "let go after it")
        self.assertIsNone(self.settings_path(), "no tray instance was needed")

    def test_mode_verb_starts_kiwo_when_none_runs(self):
        code, out, _ = self.kiwo("awake", "--for", "30m", timeout=90)
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^keep-pc-awake, 0:(30:00|29:[0-5]\d) left$")
        wait_for("CleanExit=0 in the settings", lambda: self.ini_value("CleanExit") == "0")
        self.wait_icon("system")
        code, out, _ = self.kiwo("status")
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^keep-pc-awake, 0:(30:00|29:[0-5]\d) left$")
