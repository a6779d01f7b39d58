"""SettingsWindow: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)
from cases.command_line import CommandLine
from cases.policies import Policies
from cases.triggers import Triggers


class SettingsWindow(KiwoCase):
    """The Settings window of the real kiwo.exe, driven by its controls
    (kiwoctl sheet reads and clicks them) and by the keyboard."""
    TITLE = "Kiwo Settings"
    KEY = Policies.KEY
    kiwo = CommandLine.kiwo
    settings = Triggers.settings
    policy = Policies.policy
    click_menu_row = Triggers.click_menu_row
    # Control ids: 1000 + 16 * field + part (the field's order in the window).
    LANGUAGE, BALLOONS, SCREEN_KEY, SCREEN_NOTE, LOCKED = 1000, 1016, 1064, 1068, 1160
    OK, CANCEL, APPLY = 1, 2, 101

    def setUp(self):
        super().setUp()
        # The policies a case sets go with it, as in Policies: the shard's
        # prefix serves the next case.
        self.addCleanup(self.suite.wine, "reg", "delete", self.KEY, "/f")

    def controls(self, title=None):
        """The window's controls by id (its title as -1); None while no
        Settings window (with that title, when one is named) is open."""
        result = self.kiwoctl("sheet", "describe")
        if result.returncode != 0:
            return None
        found = {}
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            parts = line.rstrip("\r").split("\t")
            if len(parts) < 7 or not parts[0].lstrip("-").isdigit():
                continue
            found[int(parts[0])] = {"class": parts[1], "visible": parts[2] == "1", "enabled": parts[3] == "1",
                                    "checked": parts[4] == "1", "rect": [int(v) for v in parts[5].split(",")],
                                    "text": parts[6]}
        if title is not None and found.get(-1, {}).get("text") != title:
            return None
        return found or None

    def sheet(self, verb, *args):
        self.assertEqual(self.kiwoctl("sheet", verb, *map(str, args)).returncode, 0, (verb, args))

    def picture(self, name, title=None):
        """The window alone, from its tab control's edges out to its caption
        and buttons, under the suite's screenshots."""
        full = os.path.join(self.suite.shots, name + "-full.png")
        self.screenshot(full)
        left, top, right, bottom = self.controls(title)[100]["rect"]
        x, y = max(left - 20, 0), max(top - 42, 0)
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (right - left + 40, bottom - top + 100, x, y),
                        "+repage", os.path.join(self.suite.shots, name + ".png")], check=True)

    def every_page(self, language, title):
        """A picture of each of the four pages, each tab picked as a click
        picks it, and General shown again."""
        for index, page in enumerate(("general", "hotkeys", "options", "automatically")):
            self.sheet("page", 100, index)
            self.picture("settings-%s-%s" % (page, language), title)
        self.sheet("page", 100, 0)

    def click(self, control):
        left, top, right, bottom = control["rect"]
        subprocess.run(["xdotool", "mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1"],
                       check=True)

    def test_opened_by_the_command_line_cancel_writes_nothing_and_a_policy_is_greyed(self):
        self.settings("; my own line\r\nTriggerBalloons=0\r\n")
        self.policy("ScreenOffWhenLocked", "1", "REG_DWORD")
        self.start_kiwo()
        path = os.path.join(self.settings_folder(), "kiwo.ini")
        before = self.read(path)
        code, out, err = self.kiwo("settings")
        self.assertEqual((code, out), (0, ""), err)
        controls = wait_for("the Settings window", self.controls)
        self.picture("settings-general-en")
        self.assertFalse(controls[self.BALLOONS]["checked"])
        locked = controls[self.LOCKED]
        self.assertFalse(locked["enabled"], "the organization's setting is greyed")
        self.assertTrue(locked["checked"])
        self.assertIn("(set by your organization)", locked["text"])
        self.assertFalse(controls[self.APPLY]["enabled"], "nothing changed yet")
        self.sheet("click", self.BALLOONS)
        wait_for("Apply", lambda: self.controls()[self.APPLY]["enabled"])
        # A second request brings the one window to the front.
        self.assertEqual(self.kiwo("settings")[0], 0)
        self.assertTrue(self.controls()[self.BALLOONS]["checked"], "the change stays")
        self.sheet("click", self.CANCEL)
        wait_for("the window closed", lambda: self.controls() is None)
        self.assertEqual(self.read(path), before, "Cancel writes nothing")

    def test_a_hotkey_captured_is_saved_and_works_at_once_and_the_window_follows_the_language(self):
        self.settings("; my own line\r\n")
        self.start_kiwo()
        path = os.path.join(self.settings_folder(), "kiwo.ini")
        self.click_menu_row(6)  # Settings...
        controls = wait_for("the Settings window", self.controls)
        # The keyboard to the window, then Ctrl+Tab to the Hotkeys page.
        self.click({"rect": [controls[100]["rect"][0] + 40, controls[100]["rect"][3] - 30,
                             controls[100]["rect"][0] + 42, controls[100]["rect"][3] - 28]})
        self.keys("ctrl+Tab")
        box = wait_for("the Hotkeys page", lambda: (self.controls() or {}).get(self.SCREEN_KEY, {}).get("visible")
                       and self.controls()[self.SCREEN_KEY])
        self.assertEqual(box["text"], "Ctrl+Shift+Alt+S")
        self.click(box)
        self.keys("ctrl+alt+k")
        wait_for("the key captured", lambda: self.controls()[self.SCREEN_KEY]["text"] == "Ctrl+Alt+K")
        self.assertEqual(self.controls()[self.SCREEN_NOTE]["text"], "works")
        self.picture("settings-hotkeys-en")
        self.sheet("click", self.OK)
        wait_for("the window closed", lambda: self.controls() is None)
        text = self.read(path)
        self.assertTrue(text.startswith("[kiwo]\r\n; my own line\r\n"), text)
        self.assertIn("\r\nHotkey.KeepScreenOn=Ctrl+Alt+K\r\n", text)
        self.hotkey("ctrl+alt+k")
        self.wait_icon("display")
        # The language: Apply shows the window in it, and the tray too.
        self.assertEqual(self.kiwo("settings")[0], 0)
        wait_for("the Settings window", self.controls)
        self.assertIsNotNone(self.controls(self.TITLE))
        self.every_page("en", self.TITLE)
        for index, title, language in ((3, "Kiwo-Einstellungen", "de"), (8, "Kiwo \u306e\u8a2d\u5b9a", "ja")):
            self.sheet("select", self.LANGUAGE, index)
            self.sheet("click", self.APPLY)
            wait_for(title, lambda: self.controls(title))
            self.every_page(language, title)
        self.sheet("click", self.CANCEL)
        self.assertIn("Language=ja", self.read(path))
