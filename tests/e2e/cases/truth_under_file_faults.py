"""TruthUnderFileFaults: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class TruthUnderFileFaults(KiwoCase):
    """Settings files as editors and administrators leave them, and a close
    request from an installer: Kiwo reads them, keeps them, and never leaves
    the PC held or on its own plan."""

    BOM = b"\xef\xbb\xbf"

    def test_byte_order_mark_file_keeps_its_keys_its_plan_and_one_section(self):
        path = os.path.join(self.settings_folder(), "kiwo.ini")
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write_bytes(path, b"[kiwo]\r\nlanguage=de\r\n")
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        # Saved by an editor that adds the mark, while Power Saver is on.
        self.write_bytes(path, self.BOM + self.read_bytes(path))
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("off")
        self.assertEqual(self.active_plan(), USER_PLAN)
        data = self.read_bytes(path)
        self.assertTrue(data.startswith(self.BOM))
        self.assertEqual(data.count(b"[kiwo]"), 1)
        self.assertEqual(self.ini_value("SavedPlanGuid"), "")
        # A crash in Power Saver: the next start finds the plan behind the mark.
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        self.kill_kiwo(proc)
        self.start_kiwo()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.tip(), "Kiwo %s Aus" % DASH, "the language behind the mark")
        data = self.read_bytes(path)
        self.assertTrue(data.startswith(self.BOM))
        self.assertEqual(data.count(b"[kiwo]"), 1)

    def test_utf16_file_is_read_and_written_back_as_utf16(self):
        path = os.path.join(self.settings_folder(), "kiwo.ini")
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write_bytes(path, "\ufeff[kiwo]\r\nlanguage=de\r\n".encode("utf-16-le"))
        proc = self.start_kiwo()
        self.assertEqual(self.tip(), "Kiwo %s Aus" % DASH)
        self.assertEqual(self.exit_from_menu(proc), 0)
        self.assertEqual(self.read_bytes(path),
                         "\ufeff[kiwo]\r\nlanguage=de\r\nCleanExit=1\r\n".encode("utf-16-le"))

    def test_file_where_the_settings_folder_should_be_is_named_at_start(self):
        folder = self.settings_folder()
        self.write(folder, "not a folder")
        try:
            proc = self.start_kiwo(wait=False)
            shown = self.kiwoctl("read-error").stdout.decode("utf-8", "replace")
            self.assertTrue(shown.startswith('Could not create directory "C:\\users\\'), shown)
            self.assertIn("\\AppData\\Local\\Kiwo", shown)
            self.assertEqual(proc.wait(timeout=30), 1)
            self.assertEqual(self.read(folder), "not a folder")
        finally:
            os.remove(folder)

    def test_installer_close_request_ends_kiwo_as_exit_does(self):
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+h")
        self.wait_icon("perf")
        result = self.kiwoctl("close-app")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(proc.wait(timeout=30), 0)
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.ini(), "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=\r\n")

    def test_unwritable_settings_file_and_folder(self):
        # A portable copy whose folder refuses new files: kiwo.ini itself is
        # written in place. Then the file turns read-only too, and Exit still
        # ends Kiwo with the plan back, the failure shown once.
        with self.portable_copy_in_a_read_only_folder() as portable:
            proc = self.start_kiwo(as_user=True)
            self.hotkey("ctrl+shift+alt+h")
            self.wait_icon("perf")
            self.assertEqual(self.ini_value("SavedPlanGuid"), USER_PLAN)
            os.chmod(portable, 0o444)
            self.menu("Up", "Return")  # Exit
            shown = self.kiwoctl("read-error").stdout.decode("utf-8", "replace")
            self.assertTrue(shown.startswith('Could not write "C:\\kiwo\\kiwo.ini"'), shown)
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertEqual(self.active_plan(), USER_PLAN)
            self.assertEqual(self.ini_value("CleanExit"), "0", "left for the next start")
            self.assertEqual(self.kiwoctl("read-error").returncode, 6, "no second box")
