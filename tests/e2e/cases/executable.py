"""Executable: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class Executable(KiwoCase):
    def test_dump_strings(self):
        result = self.suite.wine(r"C:\kiwo\kiwo.exe", "--dump-strings", timeout=60)
        self.assertEqual(result.returncode, 0)
        with open(self.suite.c("kiwo", "kiwo-strings-dump.txt"), "rb") as f:
            dump = f.read()
        self.assertFalse(dump.startswith(b"\xef\xbb\xbf"))
        # 12 x (header + each text) + 2 lines, each ended by CR LF; the
        # texts counted as the sources count them.
        header = os.path.join(ROOT, "strings", "UStrings.h")
        with open(header, encoding="utf-8") as f:
            # One line of the texts' list (KIWO_STR_KEYS) a text.
            texts = len(re.findall(r"^  X\(sk\w+, [01], [01]\)", f.read(), re.M))
        self.assertGreater(texts, 80)
        self.assertEqual(dump.count(b"\r\n"), 12 * (1 + texts) + 2)
        self.assertEqual(dump.count(b"\n"), 12 * (1 + texts) + 2)
        self.assertIn("\r\nBattery low \u2014 mode turned off.\r\n".encode(), dump)
        self.assertTrue(dump.endswith(b"=== check ===\r\nOK\r\n"))
        self.assertIn("=== pt-br ===\r\n".encode(), dump)
        self.assertIsNone(self.settings_path(), "the dump reads and writes no settings")

    def test_planted_powrprof_beside_the_exe_is_not_loaded(self):
        planted = self.suite.c("kiwo", "powrprof.dll")
        system32 = self.suite.c("windows", "system32", "powrprof.dll")
        shutil.copy2(os.path.join(self.suite.helpers_dir, "powrprof.dll"), planted)
        os.rename(system32, system32 + ".double")
        try:
            # Wine's own powrprof stands in System32 now, and the search would
            # prefer a native DLL if Kiwo let it look beside the exe.
            self.start_kiwo(overrides="powrprof=n,b")
            self.hotkey("ctrl+shift+alt+p")
            self.wait_balloon("Windows could not activate this mode %s the power plan may not "
                              "exist on this PC." % DASH)
            self.assertIsNone(self.read(self.power_file("loads.txt")))
            self.assertEqual(self.active_plan(), USER_PLAN)
        finally:
            self.suite.kill_wine()
            os.rename(system32 + ".double", system32)
            os.remove(planted)
