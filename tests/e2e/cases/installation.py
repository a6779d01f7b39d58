"""Installation: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)


class Installation(KiwoCase):
    # Under Wine a program that the shell started takes the foreground, and
    # Kiwo's menus then hear no keys (Windows hands the foreground to the
    # icon's owner on a click; Wine's tray does not). So each case below
    # walks the menu before any such program runs.
    def test_installed_copy_offers_start_with_windows(self):
        # What the installer records of the copy it put in place.
        self.suite.reg(r"HKCU\Software\Kiwo\Installer", "Program", r"C:\kiwo\kiwo.exe")
        try:
            self.start_kiwo()
            self.menu("Up", "Up", "Up", "Return")  # Start with Windows...
            wait_for("the startup-apps page", lambda: "ms-settings:startupapps" in self.urls())
            self.assertEqual(self.urls(), ["ms-settings:startupapps"])
        finally:
            self.suite.wine("reg", "delete", r"HKCU\Software\Kiwo\Installer", "/f")

    def run_entries(self):
        out = self.suite.wine("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run").stdout
        return out.decode("utf-8", "replace")

    def setUp(self):
        super().setUp()
        # The prefix is shared: no entry of this copy's from an earlier case.
        self.suite.wine("reg", "delete", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run", "/v",
                        r"Kiwo (C:\kiwo\kiwo.exe)", "/f")

    def test_a_copy_not_installed_switches_its_own_run_entry(self):
        self.start_kiwo()
        self.menu("Up", "Up", "Up", "Return")  # Start with Windows, a check item
        wait_for("its Run entry", lambda: r"Kiwo (C:\kiwo\kiwo.exe)" in self.run_entries())
        self.assertEqual(self.urls(), [], "no page: the item does its work")
        self.menu("Up", "Up", "Up", "Return")
        wait_for("its Run entry gone", lambda: "Kiwo (" not in self.run_entries())

    def test_about_close_does_nothing_and_yes_opens_the_web_site(self):
        self.start_kiwo()
        self.menu("Up", "Up", "Return")  # About Kiwo...
        self.assertEqual(self.kiwoctl("answer-dialog", "close").returncode, 0)
        time.sleep(1.0)
        self.assertEqual(self.urls(), [])
        self.menu("Up", "Up", "Return")
        self.assertEqual(self.kiwoctl("answer-dialog", "yes").returncode, 0)
        wait_for("the web site", lambda: "https://kiwo.app/" in self.urls())
        self.assertEqual(self.urls(), ["https://kiwo.app/"])

    def test_portable_copy_switches_its_own_run_entry_too(self):
        self.write(self.suite.c("kiwo", "kiwo.ini"), "")
        self.start_kiwo()
        self.assertEqual(self.settings_path(), self.suite.c("kiwo", "kiwo.ini"))
        self.assertEqual(glob.glob(self.suite.c("users", "*", "AppData", "Local", "Kiwo")), [])
        # A Run entry a portable copy made is one it can take away again.
        self.menu("Up", "Up", "Up", "Return")
        wait_for("its Run entry", lambda: r"Kiwo (C:\kiwo\kiwo.exe)" in self.run_entries())
        self.menu("Up", "Up", "Up", "Return")
        wait_for("its Run entry gone", lambda: "Kiwo (" not in self.run_entries())
        self.assertEqual(self.urls(), [])
        self.assertIsNone(self.ini_value("SavedPlanGuid"))
