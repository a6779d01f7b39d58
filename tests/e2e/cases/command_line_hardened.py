"""CommandLineHardened: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)
from cases.command_line import CommandLine


class CommandLineHardened(KiwoCase):
    """kiwo.com where a command line carries metacharacters, scripts, other
    programs' windows, ended processes and requests at once."""

    kiwo = CommandLine.kiwo

    def batch(self, name, *lines):
        self.write(self.suite.c(name), "\r\n".join(("@echo off",) + lines) + "\r\n")

    def cmd(self, name):
        """Runs a batch file of the case's through cmd, as a user's console does."""
        result = self.suite.wine("cmd", "/c", "C:\\" + name, timeout=120)
        return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def test_the_command_gets_its_arguments_as_typed(self):
        self.batch("t.bat", "echo [%1] [%2] [%3]")
        arguments = ['"x&ver"', '"a|b" "<in>"', '"^" "(a)" "%%"', '"a b" "C:\\dir\\\\" ""',
                     'plain "" "two words"']
        lines = []
        for args in arguments:
            lines += ["echo via kiwo:", r"C:\kiwo\kiwo.com awake -- C:\t.bat " + args,
                      "echo direct:", r"call C:\t.bat " + args,
                      "echo via kiwo:", r"C:\kiwo\kiwo.com awake -- cmd /c echo " + args,
                      "echo direct:", "cmd /c echo " + args]
        lines += ["echo via kiwo:", r'C:\kiwo\kiwo.com awake -- cmd /c if "a b"=="a b" echo same',
                  "echo direct:", 'cmd /c if "a b"=="a b" echo same']
        self.batch("run.bat", *lines)
        code, out = self.cmd("run.bat")
        blocks = re.split(r"^(via kiwo|direct):\n", out, flags=re.M)[1:]
        pairs = list(zip(blocks[0::2], blocks[1::2]))
        self.assertEqual(len(pairs), 2 * (2 * len(arguments) + 1), out)
        for (kind_a, text_a), (kind_b, text_b) in zip(pairs[0::2], pairs[1::2]):
            self.assertEqual((kind_a, kind_b), ("via kiwo", "direct"))
            self.assertEqual(text_a, text_b, "kiwo.com hands on what cmd would")
        self.assertNotIn("Wine", out, "no argument became the command ver")
        self.assertIn("same", out)

    def test_scripts_are_found_through_pathext_and_failures_have_their_status(self):
        os.makedirs(self.suite.c("tools"), exist_ok=True)
        self.write(self.suite.c("tools", "npmish.cmd"), "@echo script ran %*\r\n@exit /b 5\r\n")
        self.batch("run.bat", r"set PATH=C:\tools;%PATH%",
                   r'C:\kiwo\kiwo.com awake -- npmish test "a&b"',
                   "echo status=%ERRORLEVEL%",
                   r"C:\kiwo\kiwo.com awake -- no-such-tool",
                   "echo status=%ERRORLEVEL%")
        code, out = self.cmd("run.bat")
        self.assertIn('script ran test "a&b"', out)
        self.assertIn("status=5", out)
        self.assertIn("status=127", out)

    def test_ctrl_c_reaches_the_command_and_the_tray_leaves_the_consoles_folder(self):
        # Whether Ctrl+C reaches a program is inherited: the command run by
        # kiwo.com must hear it as it would run directly.
        self.batch("run.bat", "echo via kiwo:", r"C:\kiwo\kiwo.com awake -- C:\kiwo\kiwoctl.exe ctrl-c-ignored",
                   "echo direct:", r"C:\kiwo\kiwoctl.exe ctrl-c-ignored")
        code, out = self.cmd("run.bat")
        self.assertEqual(re.findall(r"^(via kiwo|direct):\n(\d)$", out, re.M),
                         [("via kiwo", "0"), ("direct", "0")], out)
        # A tray kiwo.com starts runs in its own folder, as the shortcut
        # starts it: the console's folder stays free to rename or eject.
        os.makedirs(self.suite.c("work here"), exist_ok=True)
        self.batch("start.bat", r'cd /d "C:\work here"', r"C:\kiwo\kiwo.com awake")
        # Files, not a pipe: the tray started on the way would hold a pipe.
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", "cmd", "/c", r"C:\start.bat"], env=self.suite.env(), stdin=subprocess.DEVNULL,
                           stdout=out, stderr=out, timeout=120)
        wait_for("CleanExit=0 in the settings", lambda: self.ini_value("CleanExit") == "0")
        self.wait_icon("system")
        folder = self.kiwoctl("tray-folder")
        self.assertEqual(folder.returncode, 0)
        self.assertEqual(folder.stdout.decode().strip().rstrip("\\").lower(), r"c:\kiwo")
        os.rename(self.suite.c("work here"), self.suite.c("work there"))
        shutil.rmtree(self.suite.c("work there"))

    def test_a_command_that_is_no_program_is_named_in_the_message(self):
        self.write(self.suite.c("readme.txt"), "not a program\r\n")
        code, _, err = self.kiwo("awake", "--", r"C:\readme.txt")
        self.assertNotEqual(code, 0)
        self.assertIn('kiwo: could not run "C:\\readme.txt": ', err)
        self.assertNotRegex(err, r"%\d", "no unfilled insert of the system's message")

    def test_a_tray_started_from_another_folder_runs_in_its_own(self):
        # `start "" C:\kiwo\kiwo.exe` from a script's folder, with the
        # settings named relative to it.
        os.makedirs(self.suite.c("work here"), exist_ok=True)
        self.batch("start.bat", r'cd /d "C:\work here"', r'start "" C:\kiwo\kiwo.exe --config mine.ini')
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", "cmd", "/c", r"C:\start.bat"], env=self.suite.env(), stdin=subprocess.DEVNULL,
                           stdout=out, stderr=out, timeout=120)
        ini = self.suite.c("work here", "mine.ini")
        wait_for("the settings named relative to the script's folder", lambda: "CleanExit=0" in (self.read(ini) or ""))
        folder = self.kiwoctl("tray-folder")
        self.assertEqual(folder.returncode, 0)
        self.assertEqual(folder.stdout.decode().strip().rstrip("\\").lower(), r"c:\kiwo")

    def run_elevated(self, *args):
        """kiwo.com in a console run as administrator: its status and output."""
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(["wine", r"C:\kiwo\kiwoctl.exe", "run-elevated", r"C:\kiwo\kiwo.com",
                                   " ".join(args)], env=self.suite.env(), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=out, timeout=90).returncode
            out.seek(0)
            return code, out.read().decode("utf-8", "replace")

    def test_an_elevated_console_starts_no_tray_above_the_shell(self):
        # The desktop's shell at an ordinary level, as on a PC with UAC on
        # (Wine gives every process the administrator's full token).
        self.spawn_helper("be-limited-shell", "90")
        wait_for("the shell at an ordinary level",
                 lambda: "shell elevated=0" in (self.read(self.log_path) or ""))
        code, out = self.run_elevated("awake")
        self.assertEqual(code, 3, out)
        self.assertIn("start Kiwo from the Start menu", out)
        self.assertEqual(self.kiwo_pids(), [], "no tray nobody else could reach")
        # A tray that runs already is reached from the elevated console.
        self.start_kiwo()
        code, out = self.run_elevated("awake")
        self.assertEqual(code, 0, out)
        self.wait_icon("system")

    def test_another_programs_window_is_not_asked(self):
        self.helper_ready("spoof.ready", "spoof", r"C:\spoof.ready", "60")
        code, _, err = self.kiwo("status")
        self.assertEqual(code, 3)
        self.assertIn("Kiwo is not running", err)
        code, out, _ = self.kiwo("off")
        self.assertEqual((code, out), (0, "off"), "nothing runs: Off is what the PC has")
        self.assertIsNone(self.settings_path(), "no tray was started for Off")
        code, out, _ = self.kiwo("status", "--json")
        self.assertEqual((code, out), (3, '{"running":false}'))

    def test_an_ended_process_is_refused(self):
        self.start_kiwo()
        pid_file = self.suite.c("ended.pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        self.spawn_helper("hold-ended", r"C:\ended.pid", "60")
        wait_for("the ended process's pid", lambda: os.path.exists(pid_file) and self.read(pid_file))
        pid = self.read(pid_file)
        code, _, err = self.kiwo("awake", "--pid", pid)
        self.assertEqual(code, 2)
        self.assertIn("kiwo: no process with id " + pid, err)
        code, _, err = self.kiwo("awake", "--while", "kiwoctl")
        self.assertEqual(code, 2)
        self.assertIn('(did you mean "kiwoctl.exe"?)', err)
        self.assertEqual(self.icon_mode(), "off")

    def test_requests_at_once_each_get_their_own_answer(self):
        self.start_kiwo()
        env = self.suite.env()
        for round_ in range(8):
            minutes = 10 + round_
            procs = []
            for args in (("screen", "--for", "%dm" % minutes), ("awake", "--until", "23:%02d" % round_)):
                out = tempfile.TemporaryFile()
                procs.append((args, out, subprocess.Popen(["wine", r"C:\kiwo\kiwo.com", *args], env=env,
                                                          stdin=subprocess.DEVNULL, stdout=out,
                                                          stderr=subprocess.STDOUT)))
            for args, out, proc in procs:
                code = proc.wait(timeout=60)
                out.seek(0)
                text = out.read().decode("utf-8", "replace")
                out.close()
                self.assertEqual(code, 0, (args, text))
                word = "keep-screen-on" if args[0] == "screen" else "keep-pc-awake"
                self.assertTrue(text.startswith(word + ", "), (args, text))
                if args[0] == "awake":
                    self.assertIn("until 23:%02d" % round_, text)

    def test_a_settings_file_that_cannot_be_written_refuses_at_once(self):
        with self.portable_copy_in_a_read_only_folder() as portable:
            self.start_kiwo(as_user=True)
            os.chmod(portable, 0o444)
            started = time.monotonic()
            code, out, err = self.kiwo("saver")
            self.assertEqual(code, 1)
            self.assertLess(time.monotonic() - started, 10, "answered before the box, not after 15 s")
            self.assertIn("settings file", err)
            shown = self.kiwoctl("read-error").stdout.decode("utf-8", "replace")
            self.assertTrue(shown.startswith('Could not write "C:\\kiwo\\kiwo.ini"'), shown)
            self.assertEqual(self.active_plan(), USER_PLAN)
