/*
 * Runs the tray controller through whole lives against a headless GUI and a fake power backend,
 * and checks what each leaves behind: the settings file's text, the active power plan, the hotkeys
 * and the balloons. A test seeds the file or the fakes, calls Start(), drives the controller by
 * click, hotkey or logoff, and calls Stop() where teardown or a second life matters. The settings
 * file carries state from one life to the next: CleanExit is 0 while Kiwo runs and 1 after an
 * orderly end, and SavedPlanGuid holds the plan still owed to the user.
 */
#include "tray/KiwoFixture.h"

#include "app/UProgramEntry.h"
#include "power/UPowerWindows.h"

namespace {
using StartupShutdownTest = KiwoFixture;

// The text expected in SavedPlanKiwo once Power Saver is chosen. The file is compared as text, so
// the braces and the upper case matter.
const std::string SaverText = "{A1841308-3541-4FAB-BC81-F71556F20B4A}";

TEST_F(StartupShutdownTest, FirstStart) {
  TKiwoMain& m = Start();
  // CleanExit=0 is written at the start, so a run that is killed has already left the mark of an
  // unclean end.
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=0\r\n");
  EXPECT_TRUE(Gui.TrayVisible);
  EXPECT_EQ(IconName(), "kiwo-off.ico");
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Off");
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_TRUE(Ops->Calls.empty()) << "Off at start asks nothing of the backend";
  EXPECT_TRUE(Gui.Balloons.empty());
  EXPECT_EQ(Gui.HotkeyPort.Registered.size(), 6u);
  // An entry pairs the RegisterHotKey modifier bits with a virtual key code: id 6 is Alt (1) with
  // key 0xC0 by default.
  EXPECT_EQ(Gui.HotkeyPort.Registered[6], std::make_pair(1u, 0xC0u));
}

TEST_F(StartupShutdownTest, ExitReleasesOnceAndRecordsACleanEnd) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmPowerSaver));
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + std::string(FakeUserPlanText) +
                       "\r\nSavedPlanKiwo=" + SaverText + "\r\n");
  Gui.Click(ItemCalled("Exit"));
  EXPECT_TRUE(Gui.Terminated);
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
  // With the user's plan back, SavedPlanGuid stays as an empty key and SavedPlanKiwo is gone:
  // nothing is owed any more.
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=\r\n");
  // A hand edit after Exit shows whether the destructor writes again.
  WriteFileText(IniPath(), "[kiwo]\r\nCleanExit=untouched\r\n");
  // Counted after Exit and before Stop(), so a second release by the destructor would show as a
  // difference. 0x80000000 is ES_CONTINUOUS alone, which clears the earlier keep-awake flags.
  int releases = Ops->Count("SetThreadExecutionState(0x80000000)");
  Stop();
  EXPECT_EQ(Ops->Count("SetThreadExecutionState(0x80000000)"), releases);
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=untouched\r\n");
  EXPECT_FALSE(Gui.TrayVisible);
  EXPECT_EQ(Gui.HotkeyPort.Unregistrations, 6);
  EXPECT_EQ(Gui.LiveIcons, 0);
}

TEST_F(StartupShutdownTest, RestoreFailingAtExitIsRetriedByTheNextStart) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmHighPerf));
  // Set after the click, so High Performance still goes in and the way back to the user's plan is
  // what fails.
  Ops->RefusedPlans = {*PlanGuidFromText(FakeUserPlanText)};
  Gui.Click(ItemCalled("Exit"));
  Stop();
  // Both plan values survive and CleanExit stays 0: they are the record from which the next start
  // puts the plan back.
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + std::string(FakeUserPlanText) +
                       "\r\nSavedPlanKiwo={8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C}\r\n");

  Ops->RefusedPlans.clear();
  Ops->Calls.clear();
  Start();
  EXPECT_EQ(Ops->Calls, (std::vector<std::string>{"PowerGetActiveScheme",
                                                  "PowerSetActiveScheme(" + std::string(FakeUserPlanText) + ")",
                                                  "PowerGetActiveScheme"}));
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=\r\n");
}

TEST_F(StartupShutdownTest, StartAfterACrashPutsTheUserPlanBackFirst) {
  // What a run killed in Power Saver leaves behind.
  WriteFileText(IniPath(), "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + std::string(FakeUserPlanText) + "\r\n");
  // The file has no SavedPlanKiwo, yet the plan is restored, because CleanExit=0 marks the end as
  // unclean. The next test has the same gap after CleanExit=1 and restores nothing.
  Ops->ActivePlan = PowerSaverPlan;
  TKiwoMain& m = Start();
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=\r\n");
  EXPECT_EQ(m.Mode(), kmOff);
}

// A record without Kiwo's own value after a clean end is an editor's stale
// copy of an earlier version's file: never acted on, and gone.
TEST_F(StartupShutdownTest, StartAfterACleanRunRestoresNothing) {
  WriteFileText(IniPath(), "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=" + SaverText + "\r\n");
  Ops->ActivePlan = HighPerformancePlan;
  Start();
  EXPECT_TRUE(Ops->Calls.empty());
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=\r\n");
}

TEST_F(StartupShutdownTest, RefusedHotkeysAreReportedInOneBalloon) {
  // Modifiers 7 are Alt (1), Ctrl (2) and Shift (4) with P (0x50); 0 with 0x13 is Pause alone. Two
  // of the six defaults are refused, so four stay registered.
  Gui.HotkeyPort.Refused = {{7, 0x50}, {0, 0x13}};
  Start();
  ASSERT_EQ(Gui.Balloons.size(), 1u);
  EXPECT_EQ(Gui.Balloons[0],
            (THeadlessBackend::TBalloon{"Kiwo", "Hotkey Ctrl+Shift+Alt+P, Pause is used by another app."}));
  EXPECT_EQ(Gui.HotkeyPort.Registered.size(), 4u);
}

// A text Kiwo cannot read is a typo of the user's, not another program's
// hold: it says so, in the same one balloon as the refused ones.
TEST_F(StartupShutdownTest, AHotkeyTypoIsToldApartFromARefusal) {
  struct TCase {
    const char* Lines;
    std::string Balloon;
  } cases[] = {
      {"Hotkey.HighPerf=Ctrl+Shft+H\r\n", "Kiwo does not understand the hotkey Ctrl+Shft+H."},
      {"Hotkey.HighPerf=Ctrl+Shft+H\r\nHotkey.Cycle2=F5+F6\r\nHotkey.Cycle=Ctrl+F9\r\n",
       "Kiwo does not understand the hotkey Ctrl+Shft+H, F5+F6.\r\nHotkey Ctrl+F9 is used by another app."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Lines);
    Gui.Balloons.clear();
    Gui.HotkeyPort = TFakeHotkeyApi();
    // Only the second case asks for Ctrl+F9, so the first balloon speaks of the typo alone. In the
    // second the two typos share one sentence and the refusal follows on its own line.
    Gui.HotkeyPort.Refused = {{2, 0x78}};  // Ctrl+F9
    WriteFileText(IniPath(), std::string("[kiwo]\r\n") + c.Lines);
    Start();
    ASSERT_EQ(Gui.Balloons.size(), 1u);
    EXPECT_EQ(Gui.Balloons[0].Text, c.Balloon);
    Stop();
  }
}

// The very first start (no settings file, or the empty one of a portable
// copy) says where Kiwo is and how its menu opens; later starts do not.
TEST_F(StartupShutdownTest, TheFirstStartSaysWhereKiwoIs) {
  KeepFirstRunBalloon = true;
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "installed");
    Gui.Balloons.clear();
    if (portable) WriteFileText(IniPath(), "");
    Start();
    ASSERT_EQ(Gui.Balloons.size(), 1u);
    EXPECT_EQ(Gui.Balloons[0].Text, GetString(skFirstRun));
    Stop();
    Start();
    EXPECT_EQ(Gui.Balloons.size(), 1u) << "once";
    Stop();
    DeleteFileIfExists(IniPath());
  }
}

// Each settings key moves its own hotkey: the combination is registered
// under that key's id and does what that id does.
TEST_F(StartupShutdownTest, EachHotkeyKeyMovesItsOwnHotkey) {
  struct TCase {
    const char* Key;
    int Id;
    TKiwoMode Reached;  // from Off, by one press
  } cases[] = {{"Hotkey.PowerSaver", 1, kmPowerSaver},   {"Hotkey.KeepScreenOn", 2, kmKeepScreenOn},
               {"Hotkey.KeepPcAwake", 3, kmKeepPcAwake}, {"Hotkey.HighPerf", 4, kmHighPerf},
               {"Hotkey.Cycle", 5, kmKeepScreenOn},      {"Hotkey.Cycle2", 6, kmKeepScreenOn}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    WriteFileText(IniPath(), std::string("[kiwo]\r\n") + c.Key + "=Ctrl+F9\r\n");
    TKiwoMain& m = Start();
    EXPECT_EQ(Gui.HotkeyPort.Registered[c.Id], std::make_pair(0x2u, 0x78u));
    Gui.DeliverHotkey(m, c.Id);
    // Cycle and Cycle2 both reach Keep Screen On from Off, so the check of the registered id above
    // is what tells these two keys apart.
    EXPECT_EQ(m.Mode(), c.Reached);
    Stop();
  }
}

TEST_F(StartupShutdownTest, EmptyCycleKeyLeavesPauseFree) {
  WriteFileText(IniPath(), "[kiwo]\r\nHotkey.Cycle=\r\n");
  // Pause is refused, so an attempt to register it would raise a balloon. None appears: an empty
  // value means the hotkey is not asked for at all.
  Gui.HotkeyPort.Refused = {{0, 0x13}};
  Start();
  EXPECT_TRUE(Gui.Balloons.empty());
  EXPECT_EQ(Gui.HotkeyPort.Registered.count(5), 0u);
}

TEST_F(StartupShutdownTest, LogoffRestoresThePlanAndExitLaterDoesNotRepeat) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmPowerSaver));
  Gui.LogOff(m);
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=\r\n");
  int calls = static_cast<int>(Ops->Calls.size());
  Gui.Click(ItemCalled("Exit"));
  Stop();
  EXPECT_EQ(static_cast<int>(Ops->Calls.size()), calls) << "the release ran at logoff only";
}

TEST_F(StartupShutdownTest, SettingsErrorDuringAClickIsShownOnceAndKiwoRunsOn) {
  TKiwoMain& m = Start();
  // The file becomes a folder: neither readable nor replaceable.
  DeleteFileIfExists(IniPath());
  ASSERT_TRUE(ForceDirectories(IniPath()));
  Gui.Click(m.ModeItem(kmPowerSaver));
  ASSERT_EQ(Gui.Errors.size(), 1u);
  EXPECT_NE(Gui.Errors[0].find(IniPath()), std::string::npos);
  EXPECT_FALSE(Gui.Terminated);
  Gui.DeliverHotkey(m, 5);
  EXPECT_EQ(Gui.Errors.size(), 2u) << "one box per failed event";
}

TEST_F(StartupShutdownTest, StartupSettingsErrorIsShownAndEndsWithStatusOne) {
  WriteFileText(Tmp.File("plain-file"), "x");
  // A plain file stands where the path needs a folder, so the settings file can be neither read
  // nor created.
  ConfigPath = Tmp.Path() + "plain-file" + PathDelim + "kiwo.ini";
  EXPECT_EQ(RunTrayApplication(Gui, Gui.Ports(), Ops), 1);
  ASSERT_EQ(Gui.Errors.size(), 1u);
  EXPECT_NE(Gui.Errors[0].find("plain-file"), std::string::npos);
  EXPECT_FALSE(Gui.TrayVisible);
  EXPECT_EQ(Ops->Count("PowerSetActiveScheme"), 0);
  EXPECT_EQ(Ops->Count("PowerCreateRequest"), 0);
}

TEST_F(StartupShutdownTest, OrdinaryRunEndsWithStatusZero) {
  // The headless loop returns at once; the controller is then freed.
  EXPECT_EQ(RunTrayApplication(Gui, Gui.Ports(), Ops), 0);
  // No plan keys here, since no mode was chosen and no plan was recorded. After a restore the file
  // keeps an empty SavedPlanGuid instead.
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=1\r\n");
  EXPECT_TRUE(Gui.Errors.empty());
}

TEST_F(StartupShutdownTest, PoliteCloseEndsLikeExit) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmHighPerf));
  App->HandleEvent([&] { m.CloseRequested(); });
  EXPECT_TRUE(Gui.Terminated);
  // Checked without Stop(), so the restore and the clean mark come from the close request itself
  // and not from the destructor.
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=\r\n");
}
}  // namespace
