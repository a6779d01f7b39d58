// The Options sub-menu and a settings file saved while Kiwo runs: a click
// writes its setting and applies it at once; a saved file applies what
// changed; a file that cannot be written, read or parsed changes nothing.
#include "tray/KiwoFixture.h"

#include <functional>

#include "power/UPowerWindows.h"
#include "remote/URemote.h"

namespace {
class OptionsTest : public KiwoFixture {
 public:
  using KiwoFixture::ItemCalled;

 protected:
  TKiwoMain& StartWith(const std::string& Lines) {
    WriteFileText(IniPath(), "[kiwo]\r\n" + Lines);
    return Start();
  }
  // The user saves the file in an editor; the message loop reports the
  // change and the next tick reads it.
  void Save(const std::string& Lines) {
    WriteFileText(IniPath(), "[kiwo]\r\n" + Lines);
    Gui.ChangeFolder(*Main);
    Advance(1000);
  }
  bool LidDoesNothing() const { return Ops->LidInForce == std::array<std::uint32_t, 2>{0, 0}; }
  std::string Value(const std::string& Key) const {
    TKiwoSettings settings;
    return settings.ReadTrimmed(Key, "(none)");
  }
};

// Each item, from either state, with the file writable or not: the mark,
// the file and what Kiwo does always agree with what is in force.
TEST_F(OptionsTest, EachItemWritesItsSettingAndAppliesIt) {
  struct TOption {
    const char* Name;
    const char* Key;
    const char* OnValue;
    std::function<TMenuItem&(TKiwoMain&)> Item;
    std::function<bool()> Applied;
  };
  const TOption options[] = {
      {"screen sleeps when locked", "ScreenOffWhenLocked", "1", [](TKiwoMain& m) -> TMenuItem& { return m.ScreenOffItem(); },
       [this] { return Gui.WatchingLock; }},
      {"stop below battery", "StopBelowBattery", "20",
       [](TKiwoMain& m) -> TMenuItem& { return m.StopBelowBatteryItem(); },
       [this] { return Gui.WatchingPower; }},
      {"lid closed stays awake", "LidClosedStaysAwake", "1",
       [](TKiwoMain& m) -> TMenuItem& { return m.LidClosedItem(); },
       [this] { return LidDoesNothing(); }},
  };
  for (const TOption& o : options) {
    for (bool initially : {false, true}) {
      for (bool writable : {true, false}) {
        SCOPED_TRACE(std::string(o.Name) + (initially ? ", on" : ", off") + (writable ? "" : ", unwritable"));
        Ops = std::make_shared<TFakePowerOps>();
        Gui.Errors.clear();
        TKiwoMain& m = StartWith(std::string(o.Key) + "=" + (initially ? o.OnValue : "0") + "\r\n");
        Gui.Click(m.ModeItem(kmKeepPcAwake));
        ASSERT_EQ(o.Item(m).Checked(), initially);
        ASSERT_EQ(o.Applied(), initially);
        FileFaults().FailAllWrites = !writable;
        Gui.Click(o.Item(m));
        FileFaults() = TFileFaults();
        bool now = writable ? !initially : initially;
        EXPECT_EQ(o.Item(m).Checked(), now);
        EXPECT_EQ(o.Applied(), now);
        EXPECT_EQ(Value(o.Key), now ? o.OnValue : "0");
        EXPECT_EQ(Gui.Errors.size(), writable ? 0u : 1u);
        EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "an option never changes the mode";
        Stop();
        EXPECT_EQ(Ops->LidInForce, (std::array<std::uint32_t, 2>{1, 1})) << "Exit puts the lid back";
      }
    }
  }
}

// "Stop below N% battery" offers the file's N; switched off it writes 0 and
// offers the same N again; switched on below it on battery, the awake mode
// ends as it would at the next change of charge.
TEST_F(OptionsTest, StopBelowBatteryKeepsTheUsersThreshold) {
  TKiwoMain& m = StartWith("StopBelowBattery=35\r\n");
  EXPECT_EQ(m.StopBelowBatteryItem().Caption, "Stop below 35% battery");
  Gui.Click(m.StopBelowBatteryItem());
  EXPECT_EQ(Value("StopBelowBattery"), "0");
  EXPECT_EQ(m.StopBelowBatteryItem().Caption, "Stop below 35% battery");
  EXPECT_FALSE(m.StopBelowBatteryItem().Checked());

  Ops->Source = TPowerSource::Battery;
  Ops->Battery = 30;
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  ASSERT_EQ(m.Mode(), kmKeepScreenOn);
  Gui.Click(m.StopBelowBatteryItem());
  EXPECT_EQ(Value("StopBelowBattery"), "35");
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(LastBalloon(), GetString(skBatteryLow));
}

TEST_F(OptionsTest, TurningScreenSleepOffWhileLockedHoldsTheDisplayAgain) {
  TKiwoMain& m = StartWith("ScreenOffWhenLocked=1\r\n");
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  Gui.SetSessionLocked(m, true);
  ASSERT_EQ(Ops->LastExecFlags, 0x80000001u);
  Gui.Click(m.ScreenOffItem());
  EXPECT_EQ(Ops->LastExecFlags, 0x80000003u);
  EXPECT_FALSE(Gui.WatchingLock);
  EXPECT_EQ(m.Mode(), kmKeepScreenOn);
}

// A policy that manages the lid, or a plan without the setting: the option
// is set, the mode goes on without the lid part, and a balloon says what
// did not happen, once a run: the next awake mode names itself.
TEST_F(OptionsTest, ALidPartWindowsRefusesLeavesTheModeOnAndSaysSo) {
  for (const TLidRefusal& c : LidRefusals) {
    SCOPED_TRACE(c.Name);
    Ops = std::make_shared<TFakePowerOps>();
    c.Apply(*Ops);
    Gui.Balloons.clear();
    TKiwoMain& m = StartWith("LidClosedStaysAwake=1\r\n");
    Gui.Click(m.ModeItem(kmKeepPcAwake));
    EXPECT_EQ(m.Mode(), kmKeepPcAwake);
    EXPECT_TRUE(m.LidClosedItem().Checked());
    EXPECT_EQ(LastBalloon(), GetString(skLidRefused));
    EXPECT_EQ(Ops->LidInForce, (std::array<std::uint32_t, 2>{1, 1}));
    EXPECT_EQ(m.Settings().Current().Records().Lid, "") << "nothing of Kiwo's to put back";
    EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake");
    Gui.Click(m.ModeItem(kmOff));
    Gui.Balloons.clear();
    for (const THotkey& hotkey : HotkeyTable) {
      if (hotkey.Action == THotkeyAction::ToggleMode && hotkey.Mode == kmKeepScreenOn)
        Gui.DeliverHotkey(m, hotkey.Id);
    }
    EXPECT_EQ(m.Mode(), kmKeepScreenOn);
    EXPECT_EQ(LastBalloon(), GetString(skKeepScreenOn)) << "said once this run";
    Gui.Click(m.ModeItem(kmKeepPcAwake));
    EXPECT_EQ(Gui.Balloons.size(), 1u);
    Stop();
    // A run of its own: the first awake mode by hotkey says it instead of
    // naming the mode.
    Gui.Balloons.clear();
    TKiwoMain& again = Start();
    for (const THotkey& hotkey : HotkeyTable) {
      if (hotkey.Action == THotkeyAction::ToggleMode && hotkey.Mode == kmKeepScreenOn)
        Gui.DeliverHotkey(again, hotkey.Id);
    }
    EXPECT_EQ(LastBalloon(), GetString(skLidRefused));
    Stop();
  }
}

// A sign-out puts the lid back as Exit does; a start after it finds no
// record.
TEST_F(OptionsTest, SignOutPutsTheLidBack) {
  TKiwoMain& m = StartWith("LidClosedStaysAwake=1\r\n");
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  ASSERT_TRUE(LidDoesNothing());
  Gui.LogOff(m);
  EXPECT_EQ(Ops->LidInForce, (std::array<std::uint32_t, 2>{1, 1}));
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(m.Settings().Current().Records().Lid, "");
  EXPECT_EQ(Value("CleanExit"), "1");
}

// A lid record that cannot be written: the PC is held awake and the lid is
// as it was; the tray shows just that, and the one box says why.
TEST_F(OptionsTest, ALidRecordThatCannotBeWrittenLeavesTheLidAndTellsTheTruth) {
  TKiwoMain& m = StartWith("LidClosedStaysAwake=1\r\n");
  FileFaults().FailAllWrites = true;
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  FileFaults() = TFileFaults();
  EXPECT_EQ(Gui.Errors.size(), 1u);
  EXPECT_EQ(Ops->LidInForce, (std::array<std::uint32_t, 2>{1, 1}));
  EXPECT_EQ(Ops->Count("PowerWrite"), 0);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  EXPECT_EQ(Ops->LastExecFlags, 0x80000001u);
  EXPECT_TRUE(m.ModeItem(kmKeepPcAwake).Checked());
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake");
}

// A request from the command line arrives while an Options click updates
// the tray (the shell pumps sent messages there): it is carried out, and
// the click does not undo it afterwards.
TEST_F(OptionsTest, ARequestInsideAnOptionsClickIsCarriedOutAndStands) {
  TKiwoMain& m = StartWith("");
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  // A session end counting down: the click's refresh changes the tip.
  Gui.Click(ItemCalled("30 minutes"));
  Gui.ClockPort.Ticks += 1000;
  std::optional<TRemoteAnswer> inner;
  Gui.DuringTrayUpdate = [&] {
    Gui.DuringTrayUpdate = nullptr;
    inner = Gui.AskAnswer(m, *ParseRemoteCommand({"off"}).Request);
  };
  Gui.Click(m.LidClosedItem());
  ASSERT_TRUE(inner);
  EXPECT_TRUE(inner->Accepted);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Ops->LastExecFlags & ES_SYSTEM_REQUIRED_FLAG, 0u);
  EXPECT_EQ(Ops->LidInForce, (std::array<std::uint32_t, 2>{1, 1})) << "Off put the lid back";
  EXPECT_EQ(m.Settings().Current().Records().Lid, "");
  EXPECT_TRUE(m.LidClosedItem().Checked());
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Off");
}

TEST_F(OptionsTest, EditSettingsFileOpensTheFileMadeFromTheTemplate) {
  TKiwoMain& m = Start();
  DeleteFileIfExists(IniPath());
  Gui.Click(m.EditSettingsItem());
  EXPECT_EQ(Gui.EditedFiles, std::vector<std::string>{m.Settings().IniPath});
  EXPECT_EQ(ReadFileText(IniPath()), SettingsTemplate());
  // An existing file that names Kiwo's keys is opened as it stands.
  WriteFileText(IniPath(), "[kiwo]\r\nlanguage=de\r\n");
  Gui.Click(m.EditSettingsItem());
  EXPECT_EQ(ReadFileText(IniPath()), "[kiwo]\r\nlanguage=de\r\n");
  EXPECT_EQ(Gui.EditedFiles.size(), 2u);
}

// A saved file: each setting takes effect without a restart.
// The file Kiwo makes tells the user to take a ";" away: each of its lines
// does what it says once that is done (and a value typed in), because the
// keys stand under the [kiwo] header, where they are read.
TEST_F(OptionsTest, EveryLineOfTheTemplateTakesEffectWithoutItsSemicolon) {
  TKiwoMain& m = Start();
  Gui.Click(m.EditSettingsItem());
  const std::string made = ReadFileText(IniPath());
  ASSERT_EQ(made.rfind(SettingsTemplate(), 0), 0u);
  // What the user types after "=" where the line shows a default.
  const std::map<std::string, std::string> typed = {
      {"language", "de"},          {"Hotkey.KeepScreenOn", "Win+F1"}, {"Hotkey.KeepPcAwake", "Win+F2"},
      {"Hotkey.PowerSaver", "Win+F3"}, {"Hotkey.HighPerf", "Win+F4"},  {"Hotkey.Cycle", "Win+F6"},
      {"Hotkey.Cycle2", "Win+F7"}};
  int lines = 0;
  std::size_t start = 0;
  while (start < made.size()) {
    std::size_t end = made.find("\r\n", start);
    std::string line = made.substr(start, end - start);
    start = end + 2;
    std::size_t eq = line.find('=');
    if (line.rfind("; ", 0) != 0 || eq == std::string::npos) continue;
    std::string key = line.substr(2, eq - 2);
    std::string value = typed.count(key) != 0 ? typed.at(key) : line.substr(eq + 1);
    SCOPED_TRACE(key);
    ++lines;
    std::string edited = made;
    edited.replace(edited.find(line), line.size(), key + "=" + value);
    WriteFileText(IniPath(), edited);
    Gui.ChangeFolder(m);
    Advance(1000);
    const TUserSettings& in = m.InForce();
    std::string read = key == "language"              ? in.Language
                       : key == "ScreenOffWhenLocked" ? (in.ScreenOffWhenLocked && m.ScreenOffItem().Checked() ? "1" : "")
                       : key == "StopBelowBattery"
                           ? (m.StopBelowBatteryItem().Checked() ? std::to_string(in.StopBelowBattery) : "")
                       : key == "LidClosedStaysAwake" ? (in.LidClosedStaysAwake && m.LidClosedItem().Checked() ? "1" : "")
                                                      : "";
    // The triggers: what the controller has in force, written back as the
    // template shows it.
    const TTriggerSettings& on = m.Triggers().InForce();
    auto joined = [](const std::vector<std::string>& Names) {
      std::string text;
      for (const std::string& n : Names) text += (text.empty() ? "" : ", ") + n;
      return text;
    };
    if (key == "AwakeWhileRunning") read = joined(on.AwakeWhileRunning);
    if (key == "ScreenOnWhileRunning") read = joined(on.ScreenOnWhileRunning);
    if (key == "ScreenOnWhileInFront") read = joined(on.ScreenOnWhileInFront);
    if (key == "ScreenOnWhileFullScreen") read = on.ScreenOnWhileFullScreen ? "1" : "";
    if (key == "AwakeSchedule") read = on.AwakeSchedule.empty() ? "" : on.ScheduleText;
    if (key == "TriggersOnlyOnMains") read = on.OnlyOnMains ? "1" : "";
    if (key == "TriggerBalloons") read = on.Balloons ? "1" : "";
    if (key == "TimerPresets") {
      for (int minutes : in.TimerPresets)
        read += (read.empty() ? "" : ", ") + (minutes % 60 == 0 ? std::to_string(minutes / 60) + "h" : std::to_string(minutes) + "m");
      EXPECT_EQ(m.TimerMenu().Items()[0]->Caption, "30 minutes");
    }
    if (key == "RemindBeforeEnd") read = in.RemindBeforeEnd > 0 ? std::to_string(in.RemindBeforeEnd) : "";
    for (const THotkey& hotkey : HotkeyTable) {
      if (key == hotkey.IniKey) read = in.Hotkeys[static_cast<std::size_t>(hotkey.Id - 1)];
    }
    EXPECT_EQ(read, value);
    // Back to the file as made: every setting at its default again.
    WriteFileText(IniPath(), made);
    Gui.ChangeFolder(m);
    Advance(1000);
    TUserSettings defaults;
    for (const THotkey& hotkey : HotkeyTable) defaults.Hotkeys[static_cast<std::size_t>(hotkey.Id - 1)] = hotkey.Default;
    EXPECT_EQ(m.InForce(), defaults);
    EXPECT_FALSE(m.Triggers().InForce().Any());
    SetLanguage("en");
  }
  EXPECT_EQ(lines, 19) << "every key of the user's";
}

// A file the user made (an empty kiwo.ini for a portable copy) gets the
// list of keys once, under its [kiwo] header; their own lines stay.
TEST_F(OptionsTest, AFileWithoutKiwosKeysGetsTheListOnce) {
  const std::string list = SettingsTemplate().substr(SettingsTemplate().find("[kiwo]\r\n") + 8);
  struct TCase {
    const char* Before;
    std::string After;
  } cases[] = {
      {"", "[kiwo]\r\n" + list},
      {"[kiwo]\r\n", "[kiwo]\r\n" + list},
      {"; mine\r\n[other]\r\nx=1\r\n", "; mine\r\n[other]\r\nx=1\r\n\r\n[kiwo]\r\n" + list},
      {"[kiwo]\r\nCleanExit=0\r\n", "[kiwo]\r\n" + list + "CleanExit=0\r\n"},
      {"[kiwo]\r\nlanguage=de\r\n", "[kiwo]\r\nlanguage=de\r\n"},
      {"[kiwo]\r\n; Hotkey.Cycle=Pause\r\n", "[kiwo]\r\n; Hotkey.Cycle=Pause\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Before);
    EXPECT_EQ(WithKeyList(c.Before), c.After);
    EXPECT_EQ(WithKeyList(c.After), c.After) << "once";
  }
  TKiwoMain& m = StartWith("");
  Gui.Click(m.EditSettingsItem());
  std::string text = ReadFileText(IniPath());
  EXPECT_NE(text.find("; language=\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[kiwo]\r\n", 0), 0u);
}

TEST_F(OptionsTest, ASavedFileTakesEffect) {
  struct TCase {
    const char* Name;
    const char* Lines;
    std::function<void(TKiwoMain&)> Check;
  } cases[] = {
      {"language", "language=de\r\n",
       [this](TKiwoMain& m) {
         EXPECT_EQ(m.ModeItem(kmKeepPcAwake).Caption, "PC wach halten\tCtrl+Shift+Alt+A");
         EXPECT_TRUE(m.ModeItem(kmKeepPcAwake).Checked()) << "the menu's state is kept";
         EXPECT_EQ(m.OptionsMenu().Caption, "Optionen");
         EXPECT_NE(Find(m.TimerMenu(), "30 Minuten"), nullptr) << "the Timer items speak German too";
         EXPECT_EQ(m.StopBelowBatteryItem().Caption, "Unter 20% Akku beenden");
         EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 PC wach halten");
       }},
      {"hotkey", "Hotkey.KeepPcAwake=Win+F6\r\n",
       [this](TKiwoMain& m) {
         EXPECT_EQ(m.ModeItem(kmKeepPcAwake).Caption, "Keep PC Awake\tWin+F6");
         EXPECT_EQ(Gui.HotkeyPort.Registered.size(), 6u);
         EXPECT_TRUE(Gui.Balloons.empty());
       }},
      {"hotkey another program holds", "Hotkey.KeepPcAwake=Win+F5\r\n",
       [this](TKiwoMain& m) {
         EXPECT_EQ(m.ModeItem(kmKeepPcAwake).Caption, "Keep PC Awake");
         EXPECT_NE(LastBalloon().find("Win+F5"), std::string::npos) << LastBalloon();
         EXPECT_EQ(Gui.Balloons.size(), 1u);
       }},
      {"screen sleeps when locked", "ScreenOffWhenLocked=1\r\n",
       [this](TKiwoMain& m) {
         EXPECT_TRUE(Gui.WatchingLock);
         EXPECT_TRUE(m.ScreenOffItem().Checked());
       }},
      {"stop below battery", "StopBelowBattery=30\r\n",
       [this](TKiwoMain& m) {
         EXPECT_TRUE(Gui.WatchingPower);
         EXPECT_EQ(m.StopBelowBatteryItem().Caption, "Stop below 30% battery");
         EXPECT_TRUE(m.StopBelowBatteryItem().Checked());
       }},
      {"lid closed stays awake", "LidClosedStaysAwake=1\r\n",
       [this](TKiwoMain& m) {
         EXPECT_TRUE(LidDoesNothing());
         EXPECT_TRUE(m.LidClosedItem().Checked());
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ops = std::make_shared<TFakePowerOps>();
    Gui.HotkeyPort = TFakeHotkeyApi();
    Gui.HotkeyPort.Refused = {{0x4008, 0x74}};  // Win+F5
    TKiwoMain& m = StartWith("");
    Gui.Click(m.ModeItem(kmKeepPcAwake));
    Gui.Balloons.clear();
    Save(c.Lines);
    c.Check(m);
    EXPECT_EQ(m.Mode(), kmKeepPcAwake);
    Stop();
    SetLanguage("en");
  }
}

// A file caught half-saved or held by an editor changes nothing and says so
// once; the settings in force stay, and the next good save applies.
TEST_F(OptionsTest, AFileThatCannotBeReadOrParsedChangesNothing) {
  TKiwoMain& m = StartWith("Hotkey.KeepPcAwake=Win+F6\r\nScreenOffWhenLocked=1\r\n");
  TUserSettings before = m.InForce();
  std::string named = FormatOne(GetString(skSettingsUnreadable), m.Settings().IniPath);

  // The file was read: the line that is no setting is named, with its
  // number.
  Save("Hotkey.KeepPcAwake=Win+F7\r\nScreenOffWhenLocked\r\n");
  EXPECT_EQ(m.InForce(), before);
  EXPECT_EQ(Gui.Balloons.size(), 1u);
  EXPECT_EQ(LastBalloon(), FormatOne(GetString(skSettingsLine), "3 (\"ScreenOffWhenLocked\")"));
  Gui.ChangeFolder(m);
  Advance(1000);
  EXPECT_EQ(Gui.Balloons.size(), 1u) << "the same broken file is reported once";

  FileFaults().FailReads = 100;
  Gui.ChangeFolder(m);
  Advance(1000);
  FileFaults() = TFileFaults();
  EXPECT_EQ(m.InForce(), before);
  EXPECT_EQ(Gui.Balloons.size(), 2u);
  EXPECT_EQ(LastBalloon(), named) << "a file that cannot be read is named as a whole";

  Save("Hotkey.KeepPcAwake=Win+F7\r\n");
  EXPECT_EQ(m.ModeItem(kmKeepPcAwake).Caption, "Keep PC Awake\tWin+F7");
  EXPECT_FALSE(Gui.WatchingLock);
  EXPECT_EQ(Gui.Balloons.size(), 2u);
}

// A click writes the file; an editor then saves its copy from before the
// click (the bytes Kiwo had read): that save is the user's newer choice and
// takes effect, for an option and for a trigger's item alike.
TEST_F(OptionsTest, ASaveOfTheCopyFromBeforeAClickTakesEffect) {
  struct TCase {
    const char* Name;
    std::function<TMenuItem&(OptionsTest&, TKiwoMain&)> Item;
    std::function<bool(TKiwoMain&)> On;
  };
  const TCase cases[] = {
      {"an option", [](OptionsTest&, TKiwoMain& m) -> TMenuItem& { return m.ScreenOffItem(); },
       [](TKiwoMain& m) { return m.InForce().ScreenOffWhenLocked; }},
      {"Only when plugged in", [](OptionsTest& t, TKiwoMain&) -> TMenuItem& { return t.ItemCalled("Only when plugged in"); },
       [](TKiwoMain& m) { return m.Triggers().InForce().OnlyOnMains; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKiwoMain& m = StartWith("language=en\r\n");
    std::string copy = ReadFileText(IniPath());
    Gui.Click(c.Item(*this, m));
    ASSERT_TRUE(c.On(m));
    WriteFileText(IniPath(), copy);
    Gui.ChangeFolder(m);
    Advance(1000);
    EXPECT_FALSE(c.On(m)) << "the editor's save stands";
    Stop();
  }
}

// A policy changes while an editor's save has not settled (the file stands
// half-written): the click made before it stands, and the half-written
// file is read once it settles.
TEST_F(OptionsTest, APolicyChangeWhileASaveSettlesKeepsAClickMadeBefore) {
  TKiwoMain& m = StartWith("LidClosedStaysAwake=0\r\n");
  Gui.Click(m.ScreenOffItem());
  ASSERT_TRUE(m.InForce().ScreenOffWhenLocked);
  WriteFileText(IniPath(), "[kiwo]\r\n");
  Gui.ChangeFolder(m);
  Gui.PolicyPort.User = {{"StopBelowBattery", TPolicyRaw::TKind::Number, "", 30}};
  Gui.ChangePolicies(m);
  EXPECT_EQ(m.InForce().StopBelowBattery, 30);
  EXPECT_TRUE(m.InForce().ScreenOffWhenLocked) << "the half-written file undid nothing";
}

// Kiwo's own writes (the records, CleanExit, an Options click) are no
// change of the user's; a record edited by hand is not acted on.
TEST_F(OptionsTest, OwnWritesAndEditedRecordsChangeNothing) {
  TKiwoMain& m = StartWith("Hotkey.Cycle=Pause\r\nstray line kept as it stands\r\n");
  int registrations = Gui.HotkeyPort.Count("register");
  Gui.Click(m.ModeItem(kmPowerSaver));
  Gui.Click(m.ScreenOffItem());
  Gui.ChangeFolder(m);
  Advance(1000);
  EXPECT_TRUE(Gui.Balloons.empty()) << LastBalloon();
  EXPECT_EQ(Gui.HotkeyPort.Count("register"), registrations);
  EXPECT_TRUE(m.ScreenOffItem().Checked());

  std::string text = ReadFileText(IniPath());
  std::size_t at = text.find(FakeUserPlanText);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string(FakeUserPlanText).size(), PlanGuidToText(HighPerformancePlan));
  WriteFileText(IniPath(), text);
  Gui.ChangeFolder(m);
  Advance(1000);
  Gui.Click(m.ModeItem(kmOff));
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText) << "the record in memory stands";
}
TEST_F(OptionsTest, AKeySetTwiceIsNamedOnceAndItsFirstLineCounts) {
  TKiwoMain& m = StartWith("StopBelowBattery=30\r\n; a note\r\nstopbelowbattery=50\r\n");
  EXPECT_EQ(m.InForce().StopBelowBattery, 30);
  EXPECT_EQ(LastBalloon(),
            "Line 4 (\"stopbelowbattery=50\") of the settings file sets a key a line above sets already — Kiwo "
            "ignores it.");
  std::size_t shown = Gui.Balloons.size();
  // A save that changes something else: the same line is not named again.
  WriteFileText(IniPath(), ReadFileText(IniPath()) + "TriggerBalloons=1\r\n");
  m.Options().Reload();
  EXPECT_EQ(Gui.Balloons.size(), shown);
  // Mended, then broken again elsewhere: named again.
  WriteFileText(IniPath(), "[kiwo]\r\nStopBelowBattery=30\r\n");
  m.Options().Reload();
  WriteFileText(IniPath(), "[kiwo]\r\nTriggerBalloons=1\r\nStopBelowBattery=30\r\nTriggerBalloons=0\r\n");
  m.Options().Reload();
  EXPECT_EQ(Gui.Balloons.size(), shown + 1);
  EXPECT_NE(LastBalloon().find("Line 4 (\"TriggerBalloons=0\")"), std::string::npos) << LastBalloon();
}
}  // namespace
