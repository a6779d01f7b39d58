// The Settings window's model: what each field shows from the file and the
// policies, what OK and Apply write (only what changed, in place), and the
// window's life in the tray: opened from the menu and by request, Cancel,
// a save from outside while it is open, a language that changes under it.
#include "tray/KiwoFixture.h"

#include "support/FakeHotkeyApi.h"
#include "tray/USettingsWindow.h"

namespace {
// A field's place in the sheet is its place in SheetFieldDefs, which lets a key be looked up there
// and read here. An unknown key fails the test but does not stop it.
std::string ValueOf(const TSheet& Sheet, const char* Key) {
  for (std::size_t i = 0; i < SheetFieldDefs.size(); ++i) {
    if (std::string_view(SheetFieldDefs[i].Key) == Key) return Sheet.Field(i)->Value;
  }
  ADD_FAILURE() << Key;
  return "";
}

// For an unknown key it returns 0 after the failure, so the lines that follow act on the first
// field; look at the failure naming the key before any later one.
std::size_t IndexOf(const char* Key) {
  for (std::size_t i = 0; i < SheetFieldDefs.size(); ++i) {
    if (std::string_view(SheetFieldDefs[i].Key) == Key) return i;
  }
  ADD_FAILURE() << Key;
  return 0;
}

// A missing hotkey line shows the default, while an empty one means no hotkey and stays empty. A
// number out of range or a switch that cannot be read shows as 0, and an unknown language as no
// choice. Program names gain their .exe, so "obs64" shows as "obs64.exe".
TEST(SettingsSheetTest, EachFieldShowsWhatTheFileHolds) {
  CurrentLang = lEn;
  struct TCase {
    const char* File;
    const char* Key;
    const char* Shown;
  } cases[] = {
      {"", "Language", ""},
      {"Language=German", "Language", "de"},
      {"Language=klingon", "Language", ""},
      {"TriggerBalloons=1", "TriggerBalloons", "1"},
      {"TriggerBalloons=yes", "TriggerBalloons", "0"},
      {"", "Hotkey.KeepScreenOn", "Ctrl+Shift+Alt+S"},
      {"Hotkey.Cycle=", "Hotkey.Cycle", ""},
      {"Hotkey.HighPerf=Win+F9", "Hotkey.HighPerf", "Win+F9"},
      {"StopBelowBattery=35", "StopBelowBattery", "35"},
      {"StopBelowBattery=0", "StopBelowBattery", "0"},
      {"StopBelowBattery=150", "StopBelowBattery", "0"},
      {"AwakeWhileRunning=obs64, HandBrake.exe", "AwakeWhileRunning", "obs64.exe, HandBrake.exe"},
      // A list Kiwo cannot read is shown as the file spells it, to mend.
      {"ScreenOnWhileInFront=a<b", "ScreenOnWhileInFront", "a<b"},
  };
  for (const TCase& c : cases) {
    // No policies and no running programs are passed, so what a field shows comes from the file's
    // line or a default, and no field may be greyed.
    TSheet sheet = BuildSheet(TSettingsText(std::string("[kiwo]\r\n") + c.File + "\r\n"), {}, {});
    EXPECT_EQ(ValueOf(sheet, c.Key), c.Shown) << c.File;
    EXPECT_FALSE(sheet.Field(IndexOf(c.Key))->Locked) << c.File;
  }
}

TEST(SettingsSheetTest, ThePagesHoldTheirFieldsAndTheScheduleHasARowToSpare) {
  TSheet sheet = BuildSheet(TSettingsText("[kiwo]\r\nAwakeSchedule=Mon-Fri 09:00-17:30, Sat 09:00-17:30, Sun 10:00-12:00\r\n"),
                            {}, {"obs64.exe"});
  ASSERT_EQ(sheet.Pages.size(), SheetPageCount);
  EXPECT_EQ(sheet.Pages[0].Title, "General");
  EXPECT_EQ(sheet.Pages[1].Fields.size(), 6u);
  // Two rows (the same hours share one), one to spare: the least is three.
  std::vector<std::string> rows;
  // The schedule is the last entry of SheetFieldDefs and takes several fields, one for a row, so
  // the rows run from that place to the end. This is why the sheet can have more fields than there
  // are definitions.
  for (std::size_t i = SheetFieldDefs.size() - 1; i < sheet.FieldCount(); ++i) rows.push_back(sheet.Field(i)->Value);
  // The seven digits are Monday to Sunday. Mon-Fri and Sat have the same hours and merge into
  // 1111110; Sunday's hours differ and need a row of their own. The spare row has no day set, so
  // it adds nothing when saved.
  EXPECT_EQ(rows, (std::vector<std::string>{"1111110 09:00-17:30", "0000001 10:00-12:00", "0000000 09:00-17:00"}));
  EXPECT_EQ(sheet.Field(SheetFieldDefs.size() - 1)->Choices,
            (std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
  // The names passed as running programs are what the field offers to choose from.
  EXPECT_EQ(sheet.Field(IndexOf("AwakeWhileRunning"))->Choices, std::vector<std::string>{"obs64.exe"});
}

TEST(SettingsSheetTest, APolicyIsShownGreyedWithItsValue) {
  TPolicies policies;
  // The first overrides the file's 50 with 30. The second forces an empty value, which must still
  // grey the field: a policy counts by being there, not by having a text.
  policies.InForce = {{"StopBelowBattery", "30", true}, {"Hotkey.Cycle", "", false}};
  TSheet sheet = BuildSheet(TSettingsText("[kiwo]\r\nStopBelowBattery=50\r\n"), policies, {});
  const TSheetField& battery = *sheet.Field(IndexOf("StopBelowBattery"));
  EXPECT_TRUE(battery.Locked);
  EXPECT_EQ(battery.Value, "30");
  EXPECT_EQ(battery.Label, "Stop below %s% battery (set by your organization)");
  EXPECT_TRUE(sheet.Field(IndexOf("Hotkey.Cycle"))->Locked);
  EXPECT_EQ(sheet.Field(IndexOf("Hotkey.Cycle"))->Value, "");
  // The key has to match whole: the policy on Hotkey.Cycle must not catch Hotkey.Cycle2, which
  // begins the same way.
  EXPECT_FALSE(sheet.Field(IndexOf("Hotkey.Cycle2"))->Locked);
  // Nothing greyed is written, whatever it holds.
  TSheet edited = sheet;
  // Changes the model directly, past any control that would refuse input, so it is SheetWrites
  // itself that has to leave a greyed field out.
  edited.Field(IndexOf("StopBelowBattery"))->Value = "10";
  std::string refused;
  auto writes = SheetWrites(sheet, edited, refused);
  // An empty list means there is nothing to write; no list at all means that a value was refused.
  // Callers have to tell the two apart.
  ASSERT_TRUE(writes);
  EXPECT_TRUE(writes->empty());
}

// Values are written in the form the file uses, so "obs64" becomes "obs64.exe". The edges are
// tried from both sides: 120 minutes for the reminder is taken and 121 refused. An empty hotkey is
// a real change, from the default to none, and is written as empty.
TEST(SettingsSheetTest, OnlyWhatChangedIsWrittenAndWhatKiwoCannotUseIsRefused) {
  struct TCase {
    const char* Key;
    const char* Value;
    const char* Written;  // null: refused
  } cases[] = {
      {"TriggerBalloons", "1", "1"},
      {"StopBelowBattery", "25", "25"},
      {"StopBelowBattery", "100", nullptr},
      {"StopBelowBattery", "x", nullptr},
      {"Hotkey.KeepScreenOn", "Ctrl+Alt+K", "Ctrl+Alt+K"},
      {"Hotkey.KeepScreenOn", "", ""},
      {"Hotkey.KeepScreenOn", "Alt+F4", nullptr},
      {"Hotkey.KeepScreenOn", "Win+L", nullptr},
      {"Hotkey.KeepScreenOn", "Ctrl+Up", nullptr},
      {"AwakeWhileRunning", "obs64, build.exe", "obs64.exe, build.exe"},
      {"AwakeWhileRunning", "a|b", nullptr},
      {"Language", "ja", "ja"},
      {"TimerPresets", "15m, 1h30m", "15m, 1h30m"},
      {"TimerPresets", "15 minutes", nullptr},
      {"RemindBeforeEnd", "120", "120"},
      {"RemindBeforeEnd", "121", nullptr},
  };
  TSheet shown = BuildSheet(TSettingsText("[kiwo]\r\n"), {}, {});
  for (const TCase& c : cases) {
    // A fresh copy for each case, so exactly one field differs from what was shown and the list
    // must hold exactly one pair.
    TSheet edited = shown;
    edited.Field(IndexOf(c.Key))->Value = c.Value;
    std::string refused;
    auto writes = SheetWrites(shown, edited, refused);
    if (c.Written == nullptr) {
      EXPECT_FALSE(writes) << c.Key << "=" << c.Value;
      // The refused text comes back as typed, so the window can quote it to the user.
      EXPECT_EQ(refused, c.Value);
      continue;
    }
    ASSERT_TRUE(writes) << c.Key << "=" << c.Value;
    EXPECT_EQ(*writes, (std::vector<std::pair<std::string, std::string>>{{c.Key, c.Written}})) << c.Value;
  }
  std::string refused;
  EXPECT_TRUE(SheetWrites(shown, shown, refused)->empty());
}

// Days next to each other become a range and lone days an entry each: 1111100 gives Mon-Fri,
// 1010100 three entries with the same hours. Rows keep their order, so Sat-Sun stays ahead of Mon.
// A row without a day is skipped before its hours are read, so "nonsense" there does no harm.
// Hours may run past midnight, but a start equal to the end is refused.
TEST(SettingsSheetTest, TheScheduleRowsBecomeItsTextAndBack) {
  struct TCase {
    std::vector<std::string> Rows;
    const char* Schedule;  // null: refused
  } cases[] = {
      {{"1111100 09:00-17:30", "0000000 09:00-17:00"}, "Mon-Fri 09:00-17:30"},
      {{"1010100 22:00-06:00"}, "Mon 22:00-06:00, Wed 22:00-06:00, Fri 22:00-06:00"},
      {{"0000011 10:00-12:00", "1000000 08:00-09:00"}, "Sat-Sun 10:00-12:00, Mon 08:00-09:00"},
      {{"0000000 nonsense"}, ""},
      {{"1000000 9-5"}, nullptr},
      {{"1000000 10:00-10:00"}, nullptr},
  };
  for (const TCase& c : cases) {
    std::string refused;
    std::optional<std::string> schedule = ScheduleOfRows(c.Rows, &refused);
    if (c.Schedule == nullptr) {
      EXPECT_FALSE(schedule) << c.Rows[0];
      EXPECT_FALSE(refused.empty());
      continue;
    }
    ASSERT_TRUE(schedule) << c.Rows[0];
    EXPECT_EQ(*schedule, c.Schedule);
    // An empty schedule means none is set, so it is not put through the parser.
    if (!schedule->empty()) {
      EXPECT_TRUE(ParseSchedule(*schedule)) << *schedule;
    }
  }
}

TEST(SettingsSheetTest, AHotkeySaysWhetherItWorks) {
  CurrentLang = lEn;
  // Both arrays are in the same order, so a place in one goes with the same place in the other:
  // the false at place 2 belongs to the third default text.
  std::array<std::string, HotkeyCount> inForce = DefaultHotkeyTexts();
  std::array<bool, HotkeyCount> works{true, true, false, true, true, true};
  // Stands in for asking Windows about a combination not in force; it reports F9 (0x78) taken with
  // whatever modifiers.
  auto freeExceptF9 = [](std::uint32_t, std::uint32_t Key) { return Key != 0x78; };
  struct TCase {
    const char* Text;
    const char* Note;
  } cases[] = {
      {"", ""},
      {"Ctrl+Shift+Alt+S", "works"},
      {"Ctrl+Shift+Alt+A", "another program holds it"},  // in force, and refused at start
      {"Ctrl+Alt+K", "works"},
      {"Win+F9", "another program holds it"},
      {"Alt+F4", "Windows keeps it for itself"},
      {"Win+L", "Windows keeps it for itself"},
      {"Ctrl+Up", "Kiwo cannot use it"},
  };
  // In id order the third is Keep PC Awake's, which Kiwo could not register.
  for (const TCase& c : cases) EXPECT_EQ(HotkeyNote(c.Text, inForce, works, freeExceptF9), c.Note) << c.Text;
}

TEST(SettingsSheetTest, AKeyPressedIsWrittenAsTheFileSpellsIt) {
  struct TCase {
    std::uint32_t Modifiers, Key;
    const char* Text;
  } cases[] = {
      {MOD_CONTROL_FLAG | MOD_ALT_FLAG, 'K', "Ctrl+Alt+K"},
      {MOD_WIN_FLAG | MOD_SHIFT_FLAG, 0x78, "Shift+Win+F9"},
      {0, 0x13, "Pause"},
      {MOD_ALT_FLAG, 0xC0, "Alt+`"},
      {MOD_CONTROL_FLAG, 0x26, ""},  // an arrow has no name in the file
  };
  for (const TCase& c : cases) {
    // Modifiers come out in a fixed order, whatever order the flags were joined in: Win with Shift
    // is written "Shift+Win".
    std::string text = HotkeyText(c.Modifiers, c.Key);
    EXPECT_EQ(text, c.Text);
    // A key without a name gives an empty text, and there is nothing to read back. The others must
    // survive the round trip, or a hotkey picked in the window would be saved as something the
    // next start cannot read.
    if (text.empty()) continue;
    std::uint32_t modifiers = 0, key = 0;
    ASSERT_TRUE(ParseHotkey(text, modifiers, key)) << text;
    EXPECT_EQ(modifiers, c.Modifiers);
    EXPECT_EQ(key, c.Key);
  }
}

using SettingsWindowTest = KiwoFixture;

TEST_F(SettingsWindowTest, OkWritesWhatChangedInPlaceAndTheTrayTakesItAtOnce) {
  // The comment and the unknown key are there to be lost: a save that rebuilt the file from the
  // fields would drop both.
  WriteFileText(IniPath(), "[kiwo]\r\n; my note\r\nStopBelowBattery=0\r\nOther=kept\r\n");
  TKiwoMain& m = Start();
  Gui.Click(ItemCalled("Settings..."));
  ASSERT_TRUE(Gui.SheetOpen);
  EXPECT_EQ(Gui.Sheet.Title, "Kiwo Settings");
  EXPECT_FALSE(Gui.Sheet.Changed);
  Gui.SheetEdit(IndexOf("StopBelowBattery"), "40");
  Gui.SheetEdit(IndexOf("Hotkey.KeepScreenOn"), "Ctrl+Alt+K");
  EXPECT_TRUE(Gui.Sheet.Changed);
  EXPECT_EQ(Gui.Sheet.Field(IndexOf("Hotkey.KeepScreenOn"))->Note, "works");
  Gui.SheetPress(TSheetButton::Ok);
  EXPECT_FALSE(Gui.SheetOpen);
  // The changed key keeps its line and the new one goes to the end. CleanExit=0 is from neither
  // edit; the running tray puts it there, ahead of the save.
  EXPECT_EQ(ReadFileText(IniPath()),
            "[kiwo]\r\n; my note\r\nStopBelowBattery=40\r\nOther=kept\r\nCleanExit=0\r\nHotkey.KeepScreenOn=Ctrl+Alt+K\r\n");
  // In force at once: the menu's item and the hotkey.
  EXPECT_EQ(m.InForce().StopBelowBattery, 40);
  // The 2 is the hotkey's id, not a place counted from 0: in the arrays of HotkeyNote's test,
  // place 2 is Keep PC Awake's.
  EXPECT_EQ(Gui.HotkeyPort.Registered[2], std::make_pair(MOD_CONTROL_FLAG | MOD_ALT_FLAG, std::uint32_t{'K'}));
  // With a battery limit above 0 the tray has to follow the power state, and begins to without a
  // restart.
  EXPECT_TRUE(Gui.WatchingPower);
}

TEST_F(SettingsWindowTest, AKeyPressedInAHotkeyBoxIsNamedAsTheFileSpellsIt) {
  WriteFileText(IniPath(), "[kiwo]\r\n");
  Start();
  Gui.Click(ItemCalled("Settings..."));
  std::size_t box = IndexOf("Hotkey.HighPerf");
  // Ctrl+Win+F9, as the window tells it.
  Gui.SheetEdit(box, "#10:120");
  // The text is "#modifiers:key" in decimal: 10 is Ctrl (2) plus Win (8), and 120 is 0x78, F9.
  EXPECT_EQ(Gui.Sheet.Field(box)->Value, "Ctrl+Win+F9");
  EXPECT_TRUE(Gui.Sheet.Changed);
  // An arrow has no name in the file: the box shows what it had.
  Gui.SheetEdit(box, "#2:38");
  // 2 is Ctrl and 38 is the Up arrow, for which HotkeyText gives an empty text. Storing that would
  // clear the hotkey, since empty means none, so the press is dropped.
  EXPECT_EQ(Gui.Sheet.Field(box)->Value, "Ctrl+Win+F9");
}

TEST_F(SettingsWindowTest, CancelWritesNothingAndASecondOpenBringsTheWindowToTheFront) {
  WriteFileText(IniPath(), "[kiwo]\r\nTriggerBalloons=0\r\n");
  Start();
  // Read after Start, because the tray writes a line of its own while it runs and the file is no
  // longer what the test wrote.
  std::string before = ReadFileText(IniPath());
  Gui.Click(ItemCalled("Settings..."));
  Gui.SheetEdit(IndexOf("TriggerBalloons"), "1");
  Gui.Click(ItemCalled("Settings..."));
  // The first open counts as one too, so two clicks make 2.
  EXPECT_EQ(Gui.SheetFronts, 2);
  // The second open kept the user's change.
  EXPECT_EQ(Gui.Sheet.Field(IndexOf("TriggerBalloons"))->Value, "1");
  Gui.SheetPress(TSheetButton::Cancel);
  EXPECT_FALSE(Gui.SheetOpen);
  EXPECT_EQ(ReadFileText(IniPath()), before);
  // Opened again, it shows the file, not the change cancelled.
  Gui.Click(ItemCalled("Settings..."));
  EXPECT_EQ(Gui.Sheet.Field(IndexOf("TriggerBalloons"))->Value, "0");
}

TEST_F(SettingsWindowTest, ASaveFromOutsideIsShownOrNamedNeverWrittenOver) {
  WriteFileText(IniPath(), "[kiwo]\r\nTriggerBalloons=0\r\nScreenOffWhenLocked=0\r\n");
  Start();
  Gui.Click(ItemCalled("Settings..."));
  // No change of the user's: the window follows the file.
  WriteFileText(IniPath(), "[kiwo]\r\nTriggerBalloons=1\r\nScreenOffWhenLocked=0\r\n");
  // Reload plays the part of noticing the save, and so the open window must be brought up to date
  // from here.
  Main->Options().Reload();
  EXPECT_EQ(Gui.Sheet.Field(IndexOf("TriggerBalloons"))->Value, "1");
  EXPECT_EQ(Gui.Sheet.Notice, "");
  // A change of the user's, then another save: named; OK writes the
  // user's change only, and keeps the save's.
  Gui.SheetEdit(IndexOf("ScreenOffWhenLocked"), "1");
  WriteFileText(IniPath(), "[kiwo]\r\nTriggerBalloons=0\r\nScreenOffWhenLocked=0\r\nLanguage=en\r\n");
  Main->Options().Reload();
  // The notice depends on the user having a change pending: the first save brought none, as
  // nothing could be lost. The pending value stays in its field.
  EXPECT_EQ(Gui.Sheet.Notice, GetString(skFileChanged));
  EXPECT_EQ(Gui.Sheet.Field(IndexOf("ScreenOffWhenLocked"))->Value, "1");
  Gui.SheetPress(TSheetButton::Ok);
  // TriggerBalloons stays 0 and Language is kept, both from the second save, so OK writes the
  // difference the user made and not the whole window. The outside saves had dropped CleanExit,
  // which is why it now comes last.
  EXPECT_EQ(ReadFileText(IniPath()), "[kiwo]\r\nTriggerBalloons=0\r\nScreenOffWhenLocked=1\r\nLanguage=en\r\nCleanExit=0\r\n");
}

TEST_F(SettingsWindowTest, AValueKiwoCannotUseIsNamedAndNothingIsWritten) {
  WriteFileText(IniPath(), "[kiwo]\r\n");
  Start();
  Gui.Click(ItemCalled("Settings..."));
  // A change that could be saved on its own, made to show that one refused value holds back the
  // others too.
  Gui.SheetEdit(IndexOf("TriggerBalloons"), "1");
  std::string before = ReadFileText(IniPath());
  Gui.SheetEdit(IndexOf("Hotkey.Cycle"), "Alt+F4");
  // The note comes with the edit, before any button is pressed.
  EXPECT_EQ(Gui.Sheet.Field(IndexOf("Hotkey.Cycle"))->Note, "Windows keeps it for itself");
  Gui.SheetPress(TSheetButton::Ok);
  // OK closes the window only on success; here it stays open, so the value can be mended and the
  // other change is not lost.
  EXPECT_TRUE(Gui.SheetOpen);
  EXPECT_EQ(Gui.Sheet.Notice, "Kiwo cannot use \"Alt+F4\" — nothing was saved.");
  EXPECT_EQ(ReadFileText(IniPath()), before);
}

TEST_F(SettingsWindowTest, ApplyOfANewLanguageShowsTheWindowAndTheMenuInIt) {
  WriteFileText(IniPath(), "[kiwo]\r\n");
  Start();
  Gui.Click(ItemCalled("Settings..."));
  Gui.SheetEdit(IndexOf("Language"), "de");
  Gui.SheetPress(TSheetButton::Apply);
  EXPECT_TRUE(Gui.SheetOpen);
  EXPECT_EQ(Gui.Sheet.Title, "Kiwo-Einstellungen");
  EXPECT_EQ(Gui.Sheet.Pages[0].Title, "Allgemein");
  // What was just applied becomes the state that later edits are compared with, so nothing is
  // pending although the window stayed open.
  EXPECT_FALSE(Gui.Sheet.Changed);
  // ItemCalled searches by caption, so finding the item under its German name already shows that
  // the menu was rebuilt or renamed.
  EXPECT_EQ(ItemCalled("Einstellungen...").Caption, "Einstellungen...");
  EXPECT_EQ(ReadFileText(IniPath()), "[kiwo]\r\nCleanExit=0\r\nLanguage=de\r\n");
}

TEST_F(SettingsWindowTest, APolicyThatArrivesWhileOpenGreysItsField) {
  WriteFileText(IniPath(), "[kiwo]\r\n");
  Start();
  Gui.Click(ItemCalled("Settings..."));
  std::string before = ReadFileText(IniPath());
  // Left pending on purpose: the policy must win over a value typed but not yet saved, and the
  // field goes back to 0.
  Gui.SheetEdit(IndexOf("LidClosedStaysAwake"), "1");
  Gui.PolicyPort.Machine = {{"LidClosedStaysAwake", TPolicyRaw::TKind::Number, "", 0}};
  Gui.ChangePolicies(*Main);
  // Taken after the policies changed, so that it refers to the sheet as it is now shown.
  const TSheetField& lid = *Gui.Sheet.Field(IndexOf("LidClosedStaysAwake"));
  EXPECT_TRUE(lid.Locked);
  EXPECT_EQ(lid.Value, "0");
  // A greyed control takes no input, and OK writes nothing of it.
  Gui.SheetEdit(IndexOf("LidClosedStaysAwake"), "1");
  Gui.SheetPress(TSheetButton::Ok);
  // Neither the edit made before the policy nor the one after it reaches the file.
  EXPECT_EQ(ReadFileText(IniPath()), before);
}
// AllowedModes: the hotkey of a mode not offered is greyed as its menu
// item is; the others stay the user's.
TEST_F(SettingsWindowTest, TheHotkeyOfAModeNotOfferedIsGreyed) {
  WriteFileText(IniPath(), "[kiwo]\r\n");
  // Set before Start, so the limit is in force when the tray first builds its menu and the window.
  Gui.PolicyPort.Machine = {{"AllowedModes", TPolicyRaw::TKind::Text, "awake", 0}};
  Start();
  Gui.Click(ItemCalled("Settings..."));
  // The label is only searched for this mark, so the check holds whatever the field's own text is.
  const std::string org = " " + GetString(skSetByOrganization);
  for (const char* key : {"Hotkey.KeepScreenOn", "Hotkey.PowerSaver", "Hotkey.HighPerf"}) {
    const TSheetField& field = *Gui.Sheet.Field(IndexOf(key));
    EXPECT_TRUE(field.Locked) << key;
    EXPECT_NE(field.Label.find(org), std::string::npos) << key;
  }
  // Keep PC Awake is the mode allowed, and the two cycle hotkeys belong to no single mode, so
  // limiting the modes leaves all three open.
  for (const char* key : {"Hotkey.KeepPcAwake", "Hotkey.Cycle", "Hotkey.Cycle2"})
    EXPECT_FALSE(Gui.Sheet.Field(IndexOf(key))->Locked) << key;
}

TEST_F(SettingsWindowTest, StartWithWindowsIsChangedAsTheMenusItemChangesIt) {
  WriteFileText(IniPath(), "[kiwo]\r\n");
  Start();
  std::string before = ReadFileText(IniPath());
  Gui.Click(ItemCalled("Settings..."));
  // This field has no key in the settings file. It shares the window's editing and buttons, but
  // its value comes from the startup entry and goes back there.
  const TSheetField& field = *Gui.Sheet.Field(IndexOf(StartWithWindowsField));
  EXPECT_EQ(field.Label, "Start with Windows");
  EXPECT_EQ(field.Value, "0");
  Gui.SheetEdit(IndexOf(StartWithWindowsField), "1");
  Gui.SheetPress(TSheetButton::Apply);
  // This copy's entry, as the menu's check item adds it; nothing in the file.
  EXPECT_EQ(Gui.StartupPort.Values.size(), 1u);
  // Menu and window read the same entry, so a change made in one has to show in the other at once.
  EXPECT_TRUE(ItemCalled("Start with Windows").Checked());
  EXPECT_EQ(Gui.Sheet.Field(IndexOf(StartWithWindowsField))->Value, "1");
  EXPECT_EQ(ReadFileText(IniPath()), before);
  Gui.SheetEdit(IndexOf(StartWithWindowsField), "0");
  Gui.SheetPress(TSheetButton::Ok);
  // Turning it off takes the entry away rather than leaving one that says no.
  EXPECT_TRUE(Gui.StartupPort.Values.empty());
}
}  // namespace
