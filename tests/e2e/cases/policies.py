"""Policies: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)
from cases.command_line import CommandLine


class Policies(KiwoCase):
    """Group Policy values under HKCU\\Software\\Policies\\Kiwo against the
    real kiwo.exe: read at start, and again when the registry says they
    changed."""

    KEY = r"HKCU\Software\Policies\Kiwo"
    kiwo = CommandLine.kiwo

    def setUp(self):
        super().setUp()
        self.addCleanup(self.suite.wine, "reg", "delete", self.KEY, "/f")

    def policy(self, name, value, kind="REG_SZ"):
        result = self.suite.wine("reg", "add", self.KEY, "/v", name, "/t", kind, "/d", value, "/f")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_policy_wins_over_the_file_at_start_and_when_it_changes(self):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\nlanguage=de\r\n")
        self.policy("Language", "fr")
        self.start_kiwo()
        self.assertEqual(self.tip(), "Kiwo %s D\u00e9sactiv\u00e9" % DASH)
        code, out, _ = self.kiwo("status", "--json")
        self.assertEqual(code, 0)
        self.assertEqual(json.loads(out)["policies"], [{"key": "Language", "value": "fr", "scope": "user"}])
        # Changed while Kiwo runs: no restart, no reload of the file.
        self.policy("Language", "ja")
        self.tip("Kiwo %s \u30aa\u30d5" % DASH)
        # Taken away: the file's own language again.
        self.assertEqual(self.suite.wine("reg", "delete", self.KEY, "/v", "Language", "/f").returncode, 0)
        self.tip("Kiwo %s Aus" % DASH)
        # A value that cannot be used is named once, and changes nothing.
        self.policy("StopBelowBattery", "250", "REG_DWORD")
        self.wait_balloon("Ihre Organisation hat StopBelowBattery auf einen Wert gesetzt, den Kiwo nicht nutzen kann; "
                          "Kiwo \u00fcbergeht ihn. Bitte sagen Sie es Ihrem Administrator.")
        self.assertIn('"policies":[]', self.kiwo("status", "--json")[1])

    def test_policies_deleted_and_written_anew_are_still_heard(self):
        """Group Policy removes Software\\Policies and writes it again: the
        watch starts over from the root and hears each change after it."""
        self.policy("Language", "fr")
        self.start_kiwo()
        self.assertEqual(self.tip(), "Kiwo %s D\u00e9sactiv\u00e9" % DASH)
        self.assertEqual(self.suite.wine("reg", "delete", r"HKCU\Software\Policies", "/f").returncode, 0)
        self.tip("Kiwo %s Off" % DASH)
        self.policy("Language", "ja")
        self.tip("Kiwo %s \u30aa\u30d5" % DASH)
        self.policy("Language", "de")
        self.tip("Kiwo %s Aus" % DASH)

    def test_a_policy_written_while_kiwo_starts_is_heard(self):
        """Group Policy writes at sign-in while Kiwo starts: a value written
        after Kiwo read the policies (here while its start puts back the
        plan a killed run left) is heard, as the watch is armed before the
        reading."""
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.kill_kiwo(proc)
        self.write(self.power_file("pause-set.txt"), "wait")
        self.addCleanup(lambda: os.path.exists(self.power_file("pause-set.txt")) and
                        os.remove(self.power_file("pause-set.txt")))
        self.start_kiwo(wait=False)
        wait_for("the start putting the plan back", lambda: self.read(self.power_file("paused.txt")) == USER_PLAN,
                 timeout=30)
        self.policy("Language", "fr")
        os.remove(self.power_file("pause-set.txt"))
        self.wait_until_running()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.tip("Kiwo %s D\u00e9sactiv\u00e9" % DASH)

    def test_the_command_line_turned_off_and_plan_modes_taken_away(self):
        self.policy("DisablePlanModes", "1", "REG_DWORD")
        self.start_kiwo()
        code, _, err = self.kiwo("saver")
        self.assertEqual(code, 1)
        self.assertIn("your organization does not allow Power Saver and High Performance", err)
        self.hotkey("ctrl+shift+alt+h")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_icon("display")
        self.assertEqual(self.active_plan(), USER_PLAN, "the plan was never Kiwo's")
        self.open_menu()
        # The greyed items, for the eye: "(set by your organization)".
        self.screenshot(os.path.join(self.suite.shots, "menu-policies-full.png"))

        top = self.menu_top()

        def darkest(row):
            # The row's text, as click_menu_row places the rows.
            y = top + 9 + 17 * row + 9 * (row >= 3) + 9 * (row >= 5) + 9 * (row >= 6)
            return min(sum(p) for p in self.pixels(425, y - 5, 200, 11))
        self.assertLess(darkest(2), 200, "Keep PC Awake is drawn in black")
        for row, name in ((3, "Power Saver"), (4, "High Performance")):
            self.assertGreater(darkest(row), 250, "%s is greyed" % name)
        # Closed by a click on the desktop: while the menu is open, its own
        # loop runs, and a policy's change is read once it closes.
        subprocess.run(["xdotool", "mousemove", "200", "200", "click", "1"], check=True)
        self.policy("AllowCommandLine", "0", "REG_DWORD")
        wait_for("the command line refused", lambda: self.kiwo("status")[0] == 1, timeout=15)
        code, out, err = self.kiwo("off")
        self.assertEqual(code, 1)
        self.assertIn("kiwo: refused: your organization has turned off Kiwo's command line "
                      "(policy AllowCommandLine)", err)
        self.assertEqual(out, "")
        # kiwo.com's own holds are the command line too: refused before
        # anything is held or run.
        for args in (("awake", "--hold"), ("awake", "--", "cmd", "/c", "echo", "ran")):
            code, out, err = self.kiwo(*args, timeout=20)
            self.assertEqual((code, out), (1, ""), args)
            self.assertIn("(policy AllowCommandLine)", err)
        self.assertEqual(self.icon_mode(), "display", "a refused request changes nothing")
        self.assertEqual(self.suite.wine("reg", "delete", self.KEY, "/v", "AllowCommandLine", "/f").returncode, 0)
        wait_for("the command line back", lambda: self.kiwo("off")[0] == 0, timeout=15)
        self.wait_icon("off")


    def menu_rows(self):
        """Opens the menu and answers the rows it was built with, from
        Wine's menu trace (the case starts Kiwo with +menu): each row's text
        and whether it is greyed; a row not offered is not built."""
        self.open_menu()
        time.sleep(0.5)
        self.keys("Escape")
        with open(self.log_path, "rb") as f:
            data = f.read().decode("utf-8", "replace")
        rows = re.findall(r"set_menu_item_info to: \{ ID=(0x[0-9a-f]+)(?:, fType=\w+)?(, State=[\w|]+)?"
                          r', Text=L"((?:[^"\\]|\\.)*)"', data)
        last = max(i for i, row in enumerate(rows) if row[0] == "0x1")
        return [(re.sub(r"\\([0-9a-f]{4})", lambda h: chr(int(h.group(1), 16)), text).split("\\t")[0],
                 "grey" in (state or "").lower())
                for _, state, text in rows[last:]]

    def test_allowed_modes_grey_the_rest_and_refuse_them(self):
        self.policy("AllowedModes", "awake")
        self.start_kiwo(debug="+tooltips,+menu")
        rows = dict(self.menu_rows())
        org = " (set by your organization)"
        for name in ("Keep Screen On", "Power Saver", "High Performance"):
            self.assertTrue(rows.get(name + org), "%s is greyed and says why: %s" % (name, rows))
        self.assertIs(rows.get("Keep PC Awake"), False)
        self.assertIs(rows.get("Off"), False)
        code, out, err = self.kiwo("screen")
        self.assertEqual((code, out), (1, "off"), "refused, and what the PC holds")
        self.assertIn("kiwo: refused: your organization does not allow that mode here (policy AllowedModes)", err)
        self.hotkey("ctrl+shift+alt+s")
        self.wait_balloon("Keep Screen On" + org)
        self.assertEqual(self.icon_mode(), "off")
        self.assertEqual(self.kiwo("awake")[0], 0)
        self.wait_icon("system")
        # Taken away while it holds: it ends, and nothing is left held.
        self.policy("AllowedModes", "screen")
        self.wait_icon("off")
        self.assertIn("off", self.kiwo("status")[1])

    def test_max_hold_minutes_caps_every_hold_and_the_timer_offers_no_more(self):
        self.policy("MaxHoldMinutes", "30", "REG_DWORD")
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), "[kiwo]\r\nTimerPresets=15m, 30m, 1h, 2h\r\n")
        self.start_kiwo(debug="+tooltips,+menu")
        # No end asked for, and two hours asked for: thirty minutes each.
        for args in (("awake",), ("awake", "--for", "2h")):
            code, out, _ = self.kiwo(*args)
            self.assertEqual(code, 0, args)
            self.assertRegex(out, r"keep-pc-awake, 0:(30:00|29:5\d) left", args)
        self.assertRegex(self.tip(), r"^Kiwo %s Keep PC Awake \(0:(30:00|29:5\d) left\)$" % DASH)
        texts = [text for text, _ in self.menu_rows()]
        self.assertIn("15 min", texts)
        self.assertIn("30 minutes", texts)
        for longer in ("1 hour", "2 hours"):
            self.assertNotIn(longer, texts)
        now = time.localtime()
        self.assertEqual("Until end of day" in texts, (24 * 60 - now.tm_hour * 60 - now.tm_min) <= 30)

    def test_ends_are_heard_while_the_about_box_is_open(self):
        """The About box runs Windows' own modal loop: a held program's end
        and a policy set meanwhile are heard while it is open, and a request
        is answered with the policy in force, not once the box closes."""
        self.start_kiwo()
        pid = self.helper_pid("helper.pid", 5)
        self.assertEqual(self.kiwo("awake", "--pid", pid)[0], 0)
        self.wait_icon("system")
        # About Kiwo..., the second row from the menu's foot (a click: the
        # keyboard stays with the helper under Xvfb); the menu, with the
        # program's hold and Release all, is 279 pixels high.
        self.open_menu()
        subprocess.run(["xdotool", "mousemove", "425", str(self.menu_top() + 250), "click", "1"], check=True)
        self.wait_icon("off")
        self.policy("AllowCommandLine", "0", "REG_DWORD")
        wait_for("the command line refused", lambda: self.kiwo("status")[0] == 1, timeout=8)
        # The box was open all along: only this answer closes it.
        self.assertEqual(self.kiwoctl("answer-dialog", "close", timeout=15).returncode, 0)
