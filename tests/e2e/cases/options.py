"""Options: end-to-end cases of the real kiwo.exe."""
from harness import *  # noqa: F401,F403  (the suite's helpers, constants and modules)
from cases.lock_and_battery import LockAndBattery


class Options(KiwoCase):
    """The Options sub-menu, a settings file saved while Kiwo runs, and the
    lid that does nothing while an awake mode holds."""

    def settings_file(self, text):
        os.makedirs(self.settings_folder(), exist_ok=True)
        self.write(os.path.join(self.settings_folder(), "kiwo.ini"), text)

    def save_settings(self, lines):
        """An editor saves the file in place: the keys Kiwo keeps stay."""
        kept = [line for line in (self.ini() or "").split("\r\n")
                if line.startswith(("CleanExit=", "Saved"))]
        self.write(self.settings_path(), "[kiwo]\r\n" + "".join(l + "\r\n" for l in kept) + lines)

    def menu_items(self):
        """The rows of the menu built last, from Wine's menu trace: (text,
        checked) in the order they were set."""
        with open(self.log_path, "rb") as f:
            data = f.read().decode("utf-8", "replace")
        rows = re.findall(r"set_menu_item_info to: \{ ID=(0x[0-9a-f]+)(?:, fType=\w+)?(, State=[\w|]+)?"
                          r', Text=L"((?:[^"\\]|\\.)*)"', data)
        last = max(i for i, row in enumerate(rows) if row[0] == "0x1")
        return [(re.sub(r"\\([0-9a-f]{4})", lambda h: chr(int(h.group(1), 16)), text).replace("\\t", "\t"),
                 "check" in (state or ""))
                for _, state, text in rows[last:]]

    def options_shown(self, edit_caption):
        """Opens Options and answers its check items (text, checked): the
        three rows built before the one that opens the settings file."""
        self.menu("Up", "Up", "Up", "Up", "Up", "Right")
        time.sleep(0.5)
        self.keys("Escape", "Escape")
        items = self.menu_items()
        at = [text for text, _ in items].index(edit_caption)
        return items[at - 3:at]

    def lid(self):
        return self.read(self.power_file("lid-in-force.txt"))

    def test_options_show_their_marks_in_two_languages_and_a_click_takes_effect(self):
        self.suite.reg(r"HKCU\Software\Wine\Debug", "RelayInclude",
                       "kernel32.SetThreadExecutionState;kernelbase.SetThreadExecutionState")
        self.settings_file("[kiwo]\r\nlanguage=de\r\nStopBelowBattery=35\r\n")
        proc = self.start_kiwo(debug="+tooltips,+menu,+relay")
        self.assertEqual(self.options_shown("Einstellungsdatei bearbeiten..."), [("Bildschirm bei Sperre ausschalten", False),
                                                ("Unter 35% Akku beenden", True),
                                                ("Wach bei geschlossenem Deckel", False)])
        # A click: written at once, and the lock case holds without a restart.
        self.menu("Up", "Up", "Up", "Up", "Up", "Right", "Return")
        wait_for("the setting written", lambda: self.ini_value("ScreenOffWhenLocked") == "1")
        self.hotkey("ctrl+shift+alt+s")
        self.wait_icon("display")
        wait_for("the display request", lambda: LockAndBattery.exec_states(self)[-1:] == ["80000003"])
        self.assertEqual(self.kiwoctl("session-change", "7").returncode, 0)
        wait_for("the display let go", lambda: LockAndBattery.exec_states(self)[-1:] == ["80000001"])
        self.assertEqual(self.kiwoctl("session-change", "8").returncode, 0)
        # Another language saved in the file: the menu speaks it, its marks kept.
        self.save_settings("language=en\r\nStopBelowBattery=35\r\nScreenOffWhenLocked=1\r\n")
        wait_for("the tip in English", lambda: self.tip() == "Kiwo %s Keep Screen On" % DASH)
        self.assertEqual(self.options_shown("Edit settings file..."), [("Let the screen sleep when locked", True),
                                                ("Stop below 35% battery", True),
                                                ("Keep awake with the lid closed", False)])
        self.assertEqual(self.icon_mode(), "display")
        self.assertEqual(self.exit_from_menu(proc), 0)

    def test_an_edited_hotkey_works_without_a_restart_and_a_broken_file_changes_nothing(self):
        self.start_kiwo()
        self.save_settings("Hotkey.KeepPcAwake=Ctrl+Shift+K\r\n")
        time.sleep(2.5)
        self.hotkey("ctrl+shift+k")
        self.wait_icon("system")
        self.hotkey("ctrl+shift+alt+a")
        time.sleep(1.5)
        self.assertEqual(self.icon_mode(), "system", "the old combination is let go")
        # Caught half-saved: one balloon names the line and its number; the
        # hotkey stays.
        self.save_settings("Hotkey.KeepPcAwake\r\n")
        wait_for("the balloon naming the line", lambda: any(
            re.fullmatch(r'Kiwo could not read line \d+ \("Hotkey\.KeepPcAwake"\) of its settings file %s '
                         r"the settings stay as they were\." % DASH, b) for b in self.balloons()))
        self.hotkey("ctrl+shift+k")
        self.wait_icon("off")

    def test_the_lid_does_nothing_while_awake_and_comes_back_also_after_a_kill(self):
        self.write(self.power_file("lid-%s.txt" % USER_PLAN), "1 3")
        self.write(self.power_file("lid-in-force.txt"), "1 3")
        self.settings_file("[kiwo]\r\nLidClosedStaysAwake=1\r\n")
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        wait_for("the lid doing nothing", lambda: self.lid() == "0 0")
        self.assertEqual(self.ini_value("SavedLidAction"), USER_PLAN + ";ac=1;dc=3")
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("off")
        wait_for("the user's lid back", lambda: self.lid() == "1 3")
        self.assertEqual(self.ini_value("SavedLidAction"), "")
        # Killed while the lid does nothing: the next start puts it back.
        self.hotkey("ctrl+shift+alt+s")
        self.wait_icon("display")
        wait_for("the lid doing nothing", lambda: self.lid() == "0 0")
        self.kill_kiwo(proc)
        self.assertEqual(self.lid(), "0 0")
        self.start_kiwo()
        self.assertEqual(self.lid(), "1 3")
        self.assertEqual(self.ini_value("SavedLidAction"), "")
        self.assertEqual(self.icon_mode(), "off")

    def test_a_stale_save_with_a_typo_still_keeps_the_plan_kiwo_owes(self):
        """A line that is no setting, which the user left in the file, and
        an editor's save of the copy from before Power Saver: the reload is
        refused for the line, and Kiwo's record of the user's plan goes back
        into the file all the same, so that a kill before the typo is mended
        still gives the plan back at the next start."""
        before = "[kiwo]\r\nlanguage=en\r\nthis line is a typo\r\n"
        self.settings_file(before)
        proc = self.start_kiwo()
        self.hotkey("ctrl+shift+alt+p")
        self.wait_icon("saver")
        self.assertEqual(self.active_plan(), SAVER)
        wait_for("the plan's record", lambda: self.ini_value("SavedPlanGuid") == USER_PLAN)
        self.write(self.settings_path(), before)
        wait_for("the record back in the file", lambda: self.ini_value("SavedPlanGuid") == USER_PLAN)
        self.wait_balloon('Kiwo could not read line 3 ("this line is a typo") of its settings file %s the settings '
                          'stay as they were.' % DASH)
        self.assertIn("this line is a typo", self.ini(), "the user's own line is theirs to mend")
        self.kill_kiwo(proc)
        self.start_kiwo()
        self.assertEqual(self.active_plan(), USER_PLAN)
        self.assertEqual(self.icon_mode(), "off")

    def test_edit_settings_file_opens_it_in_an_editor(self):
        self.start_kiwo()
        os.remove(self.settings_path())
        self.menu("Up", "Up", "Up", "Up", "Up", "Right", "Up", "Return")
        wait_for("the file made from the template",
                 lambda: (self.read(os.path.join(self.settings_folder(), "kiwo.ini")) or "")
                 .startswith("; Kiwo's settings"))
        wait_for("an editor with the file", lambda: self.kiwo_pids(b"notepad"), timeout=20)

    def test_a_policy_on_the_lid_leaves_the_mode_on_and_says_so(self):
        self.write(self.power_file("lid-policy.txt"), "managed")
        self.settings_file("[kiwo]\r\nLidClosedStaysAwake=1\r\n")
        self.start_kiwo()
        self.hotkey("ctrl+shift+alt+a")
        self.wait_icon("system")
        self.wait_balloon("Windows did not let Kiwo change what closing the lid does: "
                          "closing the lid will still put the PC to sleep.")
        self.assertNotIn("PowerWriteACValueIndex %s 0" % USER_PLAN, self.power_log())
        self.assertIn(self.lid(), (None, "1 1"))
