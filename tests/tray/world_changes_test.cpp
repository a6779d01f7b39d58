// The PC changes under Kiwo: it is unplugged and plugged in, the user picks
// another plan or power mode in Windows, a file carries an old or edited
// record. The tray follows what the PC holds, and Kiwo writes over nothing
// the user chose.
#include "tray/KiwoFixture.h"

#include <functional>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "power/UPowerWindows.h"

namespace {
constexpr TPowerGuid UserBatteryMode = {
    0x3af9b8d9, 0x7c97, 0x431d, {0xad, 0x78, 0x34, 0xa8, 0xbf, 0xea, 0x43, 0x9f}};
const std::string NoModeOnMains = "{00000000-0000-0000-0000-000000000000};mains";

class WorldChanges : public KiwoFixture {
 protected:
  // A laptop of today: power modes, no published plans; the user runs the
  // battery on a mode of their own.
  void Laptop() {
    Ops->OffersOverlays = true;
    Ops->MissingPlans = {PowerSaverPlan, HighPerformancePlan};
    Ops->Overlay[1] = UserBatteryMode;
  }
  void Plug(TPowerSource Source) {
    Ops->Source = Source;
    Gui.ChangePowerStatus(*Main);
  }
  TMenuItem& ExitItem() { return ItemCalled("Exit"); }
  TKiwoSettings Settings() const { return TKiwoSettings(); }
};

// Plug and unplug: a plan mode is the user's request on whatever source the
// PC runs on; leaving it puts each source's own mode back, at once where it
// can, else as soon as the PC is on that source again.
TEST_F(WorldChanges, PlugAndUnplug) {
  // (a) High Performance for an hour, unplugged, plugged in again.
  Laptop();
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmHighPerf));
  Gui.Click(ItemCalled("1 hour"));
  Plug(TPowerSource::Battery);
  EXPECT_EQ(m.Mode(), kmHighPerf);
  EXPECT_EQ(Ops->Overlay[1], BestPerformanceOverlay);
  EXPECT_TRUE(m.TimerActive()) << "the timer survives the change of source";
  Plug(TPowerSource::Mains);
  EXPECT_EQ(m.Mode(), kmHighPerf);
  Advance(60 * 60 * 1000);
  EXPECT_EQ(m.Mode(), kmOff) << "the timer still ends it";
  EXPECT_EQ(Ops->Overlay[0], TPowerGuid{});
  // Windows 10 sets the present source's mode only: the battery's waits.
  EXPECT_EQ(Ops->Overlay[1], BestPerformanceOverlay);
  EXPECT_EQ(Settings().Current().Records().Overlay, "{3AF9B8D9-7C97-431D-AD78-34A8BFEA439F};battery");
  Gui.Balloons.clear();

  // (b) Power Saver on battery after that is not refused.
  Plug(TPowerSource::Battery);
  EXPECT_EQ(Ops->Overlay[1], UserBatteryMode) << "the battery's record went back on battery";
  EXPECT_EQ(Settings().Current().Records().Overlay, "");
  Gui.Click(m.ModeItem(kmPowerSaver));
  EXPECT_EQ(m.Mode(), kmPowerSaver);
  EXPECT_TRUE(Gui.Balloons.empty());

  // (c) Unplugged in Power Saver, Keep PC Awake, plugged in: the tray
  // shows Keep PC Awake and mains gets the user's mode back.
  Plug(TPowerSource::Mains);
  Plug(TPowerSource::Battery);
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  Plug(TPowerSource::Mains);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  EXPECT_EQ(Ops->LastExecFlags, 0x80000001u);
  EXPECT_EQ(Ops->Overlay[0], TPowerGuid{});
  EXPECT_EQ(Ops->Overlay[1], UserBatteryMode);
  EXPECT_EQ(Settings().Current().Records().Overlay, "");
  Gui.Click(ExitItem());
  Stop();
  EXPECT_NE(Ini().find("CleanExit=1"), std::string::npos);
}

// (d) High Performance, unplugged, Exit: the battery's mode goes back, the
// mains mode waits on record; started on battery and plugged in, it goes
// back, and the tray shows Off throughout.
TEST_F(WorldChanges, ExitOnBatteryPutsMainsBackAtTheNextStart) {
  Laptop();
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmHighPerf));
  Plug(TPowerSource::Battery);
  Gui.Click(ExitItem());
  Stop();
  EXPECT_EQ(Ops->Overlay[1], UserBatteryMode);
  EXPECT_EQ(Ops->Overlay[0], BestPerformanceOverlay) << "Windows sets the present source only";
  EXPECT_NE(Ini().find("CleanExit=0"), std::string::npos);

  TKiwoMain& again = Start();
  EXPECT_EQ(again.Mode(), kmOff);
  Plug(TPowerSource::Mains);
  EXPECT_EQ(again.Mode(), kmOff);
  EXPECT_EQ(Ops->Overlay[0], TPowerGuid{});
  EXPECT_EQ(Settings().Current().Records().Overlay, "");
  Gui.Click(ExitItem());
  Stop();
  EXPECT_NE(Ini().find("CleanExit=1"), std::string::npos);
}

// The user picks another power mode (or plan) in Windows while Kiwo's is
// on: Windows tells Kiwo, the tray shows Off with no box, and nothing is
// written over the user's choice, then or at Off and Exit.
TEST_F(WorldChanges, TheUsersNewerChoiceStands) {
  for (bool laptop : {false, true}) {
    SCOPED_TRACE(laptop ? "power mode" : "plan");
    Ops = std::make_shared<TFakePowerOps>();
    if (laptop) Laptop();
    TKiwoMain& m = Start();
    Gui.Click(m.ModeItem(kmHighPerf));
    Gui.Click(ItemCalled("30 minutes"));
    const TPowerGuid users = {0x12345678, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
    if (laptop)
      Ops->UserPicksMode(UserBatteryMode);
    else
      Ops->UserPicksPlan(users);
    Gui.ChangePowerStatus(m);
    EXPECT_EQ(m.Mode(), kmOff);
    EXPECT_FALSE(m.TimerActive());
    EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Off");
    EXPECT_TRUE(Gui.Errors.empty());
    Gui.Click(m.ModeItem(kmOff));
    Gui.Click(ExitItem());
    Stop();
    if (laptop)
      EXPECT_EQ(Ops->Overlay[0], UserBatteryMode);
    else
      EXPECT_EQ(Ops->ActivePlan, users);
    EXPECT_NE(Ini().find("CleanExit=1"), std::string::npos);
  }
}

// A record this PC can never act on (a portable copy killed on a laptop,
// started on a PC without power modes) blocks nothing, and goes.
TEST_F(WorldChanges, ARecordThisPcCannotActOnBlocksNothing) {
  WriteFileText(IniPath(), "[kiwo]\r\nCleanExit=0\r\nSavedOverlayGuid=" + NoModeOnMains + "\r\n");
  TKiwoMain& m = Start();
  for (TKiwoMode mode : {kmKeepScreenOn, kmKeepPcAwake, kmPowerSaver, kmHighPerf}) {
    Gui.Click(m.ModeItem(mode));
    EXPECT_EQ(m.Mode(), mode);
  }
  EXPECT_TRUE(Gui.Balloons.empty());
  Gui.Click(ExitItem());
  Stop();
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=1\r\nSavedOverlayGuid=\r\nSavedPlanGuid=\r\n");
}

// A hand edit of the record while Power Saver is on: the copy this run
// holds puts the user's plan back.
TEST_F(WorldChanges, AnEditedRecordNeverLosesThePlan) {
  for (const char* edit : {"381B4222-F694-41F0-9685-FF5BB260DF2E", "{a1841308-3541-4fab-bc81-f71556f20b4a}", "junk", ""}) {
    SCOPED_TRACE(edit);
    Ops = std::make_shared<TFakePowerOps>();
    TKiwoMain& m = Start();
    Gui.Click(m.ModeItem(kmPowerSaver));
    WriteFileText(IniPath(), "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + std::string(edit) + "\r\n");
    Gui.Click(m.ModeItem(kmOff));
    EXPECT_EQ(Ops->ActivePlan, BalancedPlan);
    EXPECT_EQ(m.Mode(), kmOff);
    Stop();
    EXPECT_NE(Ini().find("CleanExit=1"), std::string::npos);
  }
}

// Off while the file cannot be read: the plan goes back from memory, and the
// record the file still holds is cleared at the next access, before any
// use: a plan the user picks later is never replaced by it.
TEST_F(WorldChanges, ARecordLeftByAnUnreadableOffIsClearedBeforeAnyUse) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmPowerSaver));
  FileFaults().FailReads = 100;
  Gui.Click(m.ModeItem(kmOff));
  FileFaults() = TFileFaults();
  ASSERT_EQ(Ops->ActivePlan, BalancedPlan);
  const TPowerGuid users = {0x12345678, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
  Ops->UserPicksPlan(users);
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  EXPECT_EQ(Ops->ActivePlan, users);
  EXPECT_EQ(Settings().ReadSavedPlanGuid(), "");
}

// A sign-out runs the shut-down step and Kiwo lives on; a plan mode chosen
// then, and a kill: the file must still send the next start to recovery.
TEST_F(WorldChanges, RearmedAfterASignOutBeforeTheNextRecord) {
  TKiwoMain& m = Start();
  Gui.LogOff(m);
  ASSERT_NE(Ini().find("CleanExit=1"), std::string::npos);
  Gui.Click(m.ModeItem(kmPowerSaver));
  // What a kill leaves is the file as it stands now.
  EXPECT_NE(Ini().find("CleanExit=0"), std::string::npos) << Ini();
  EXPECT_NE(Ini().find(FakeUserPlanText), std::string::npos);
}
}  // namespace

namespace {
// A write killed half-way left its temporary; the next start removes it.
TEST_F(WorldChanges, AStrayTemporaryIsGoneAfterTheNextStart) {
  WriteFileText(IniPath() + ".999999999.tmp", "[kiwo]\r\nCleanExit=");
  Start();
  EXPECT_FALSE(FileExists(IniPath() + ".999999999.tmp"));
}
}  // namespace

namespace {
// Kiwo hears of a change of source and of the active plan from its start,
// and of the power mode of the Settings app once a plan mode is shown (that
// registration loads powrprof, which an idle Kiwo does without); all end
// with Kiwo.
TEST_F(WorldChanges, WhatKiwoListensToAndWhen) {
  Laptop();
  TKiwoMain& m = Start();
  EXPECT_TRUE(Gui.WatchingPowerChanges);
  EXPECT_FALSE(Gui.WatchingPowerMode);
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  EXPECT_FALSE(Gui.WatchingPowerMode);
  Gui.Click(m.ModeItem(kmHighPerf));
  EXPECT_TRUE(Gui.WatchingPowerMode);
  Stop();
  EXPECT_FALSE(Gui.WatchingPowerChanges);
  EXPECT_FALSE(Gui.WatchingPowerMode);
}
}  // namespace

namespace {
// The tray follows the world before it shows anything: a source changed
// and a lock (or an Options click) that comes before Windows' broadcast
// keeps the mode and its timer, and so does the broadcast after.
TEST_F(WorldChanges, ALockBeforeTheBroadcastOfAPlugKeepsTheModeAndItsTimer) {
  Laptop();
  WriteFileText(IniPath(), "[kiwo]\r\nScreenOffWhenLocked=1\r\n");
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmHighPerf));
  Gui.Click(ItemCalled("1 hour"));
  Ops->Source = TPowerSource::Battery;
  Gui.SetSessionLocked(m, true);
  EXPECT_EQ(m.Mode(), kmHighPerf);
  EXPECT_TRUE(m.TimerActive());
  Gui.Click(m.LidClosedItem());
  EXPECT_EQ(m.Mode(), kmHighPerf);
  Gui.ChangePowerStatus(m);
  EXPECT_EQ(m.Mode(), kmHighPerf);
  EXPECT_EQ(Ops->Overlay[1], BestPerformanceOverlay);
  EXPECT_TRUE(m.TimerActive());
}

// Done only when done: a sign-out whose release Windows refuses is tried
// again at Exit; a cycle past a refused mode keeps the session's end.
TEST_F(WorldChanges, ASignOutThatCouldNotReleaseIsTriedAgain) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  Ops->FailExecState = true;
  Gui.LogOff(m);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "the tray says the PC is still held";
  Ops->FailExecState = false;
  int releases = Ops->Count("SetThreadExecutionState(0x80000000)");
  Gui.Click(ExitItem());
  EXPECT_EQ(Ops->Count("SetThreadExecutionState(0x80000000)"), releases + 1);
  EXPECT_EQ(Ops->LastExecFlags, ES_CONTINUOUS_FLAG);
}

TEST_F(WorldChanges, ACyclePastARefusedModeKeepsTheTimer) {
  Ops->MissingPlans = {PowerSaverPlan};
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  Gui.Click(ItemCalled("1 hour"));
  Gui.DeliverHotkey(m, 5);  // the cycle: Power Saver is refused, High Performance holds
  EXPECT_EQ(m.Mode(), kmHighPerf);
  EXPECT_TRUE(m.TimerActive());
  EXPECT_EQ(Gui.TrayTip.find("left"), Gui.TrayTip.size() - 5) << Gui.TrayTip;
}

// An editor saves in steps: a file emptied, or deleted, in between is no
// choice of the user's, and the read waits until the file has been left
// alone for a second.
TEST_F(WorldChanges, AFileEmptiedMidSaveChangesNothing) {
  WriteFileText(IniPath(), "[kiwo]\r\nlanguage=de\r\nLidClosedStaysAwake=1\r\nHotkey.Cycle=F9\r\n");
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  int lidWrites = Ops->Count("PowerWrite");
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "emptied");
    if (deleted)
      DeleteFileIfExists(IniPath());
    else
      WriteFileText(IniPath(), "");
    Gui.ChangeFolder(m);
    Advance(1100);
    EXPECT_EQ(m.InForce().Language, "de");
    EXPECT_TRUE(m.InForce().LidClosedStaysAwake);
    EXPECT_EQ(m.InForce().Hotkeys[4], "F9");
    EXPECT_EQ(Ops->Count("PowerWrite"), lidWrites) << "the lid is not given back and taken again";
  }
  // Each change puts the read off again.
  WriteFileText(IniPath(), "[kiwo]\r\nlanguage=fr\r\nLidClosedStaysAwake=1\r\n");
  Gui.ChangeFolder(m);
  Advance(800);
  Gui.ChangeFolder(m);
  Advance(800);
  EXPECT_EQ(m.InForce().Language, "de") << "not read while the file still changes";
  Advance(400);
  EXPECT_EQ(m.InForce().Language, "fr");
}

#ifndef _WIN32
// A settings file that is a link into a folder of dotfiles is saved where
// the link points: that folder is watched.
TEST_F(WorldChanges, ASettingsFileThatIsALinkIsWatchedWhereItPoints) {
  std::string dotfiles = Tmp.Path() + "dotfiles" + PathDelim;
  ForceDirectories(dotfiles);
  WriteFileText(dotfiles + "kiwo.ini", "[kiwo]\r\n");
  ASSERT_EQ(symlink((dotfiles + "kiwo.ini").c_str(), IniPath().c_str()), 0);
  TKiwoMain& m = Start();
  EXPECT_EQ(Gui.WatchedFolder, dotfiles);
  WriteFileText(dotfiles + "kiwo.ini", "[kiwo]\r\nlanguage=de\r\n");
  Gui.ChangeFolder(m);
  Advance(1100);
  EXPECT_EQ(m.InForce().Language, "de");
}
#endif
}  // namespace

namespace {
// An editor saves a copy it took before Kiwo recorded anything: Kiwo's own
// keys go back into the file as Kiwo holds them, the user's lines stay as
// saved, and the user's settings in it take effect.
TEST_F(WorldChanges, AnEditorsStaleSaveGetsKiwosKeysBack) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmPowerSaver));
  WriteFileText(IniPath(), "; my own note\r\n[kiwo]\r\nlanguage=de\r\nCleanExit=1\r\n");
  Gui.ChangeFolder(m);
  Advance(1100);
  std::string file = ReadFileText(IniPath());
  EXPECT_EQ(file.rfind("; my own note\r\n", 0), 0u) << file;
  EXPECT_NE(file.find("language=de\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("CleanExit=0\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("SavedPlanGuid=" + std::string(FakeUserPlanText) + "\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("SavedPlanKiwo={A1841308-3541-4FAB-BC81-F71556F20B4A}\r\n"), std::string::npos) << file;
  EXPECT_EQ(m.InForce().Language, "de");
  EXPECT_EQ(m.Mode(), kmPowerSaver);
}

// The same with a line in [kiwo] that is no setting (a typo the user left):
// the settings are refused and the line named, but Kiwo's records still go
// back, so that a kill before the typo is mended loses no plan.
TEST_F(WorldChanges, AStaleSaveWithALineThatIsNoSettingStillGetsKiwosKeysBack) {
  WriteFileText(IniPath(), "[kiwo]\r\nlanguage=de\r\nScreenOffWhenLocked\r\n");
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmPowerSaver));
  WriteFileText(IniPath(), "[kiwo]\r\nlanguage=de\r\nScreenOffWhenLocked\r\nCleanExit=1\r\n");
  Gui.ChangeFolder(m);
  Advance(1100);
  std::string file = ReadFileText(IniPath());
  EXPECT_NE(file.find("ScreenOffWhenLocked\r\n"), std::string::npos) << "the user's line stays: " << file;
  EXPECT_NE(file.find("CleanExit=0\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("SavedPlanGuid=" + std::string(FakeUserPlanText) + "\r\n"), std::string::npos) << file;
  EXPECT_EQ(m.Mode(), kmPowerSaver);
  EXPECT_EQ(LastBalloon(), FormatOne(GetString(skSettingsLine), "3 (\"ScreenOffWhenLocked\")"));
}
}  // namespace

namespace {
// The file cannot be written and every look at the world raises (the
// record the user's own lid choice ended would not go out): the tick and
// the power broadcast still do each of their parts. The session's end
// still ends the mode; below the battery threshold on battery the mode
// still stops.
class WhileEveryLookRaises : public WorldChanges {
 protected:
  // Keep PC Awake for an hour with the lid part borrowed; then the file
  // fails and the user picks their own lid action.
  TKiwoMain& StartAndFail(const std::string& Settings) {
    Ops->Battery = 10;
    WriteFileText(IniPath(), "[kiwo]\r\nLidClosedStaysAwake=1\r\n" + Settings);
    TKiwoMain& m = Start();
    Gui.Click(m.ModeItem(kmKeepPcAwake));
    Gui.Click(ItemCalled("1 hour"));
    EXPECT_NE(TKiwoSettings().Current().Records().Lid, "");
    FileFaults().FailAllWrites = true;
    Ops->UserSetsLid(TPowerSource::Mains, 3);
    Gui.ChangePowerStatus(m);
    Gui.Errors.clear();
    Advance(1000);
    EXPECT_FALSE(Gui.Errors.empty()) << "the look does not raise: the case shows nothing";
    EXPECT_EQ(m.Mode(), kmKeepPcAwake);
    return m;
  }
  void TearDown() override {
    FileFaults() = TFileFaults();
    WorldChanges::TearDown();
  }
};

TEST_F(WhileEveryLookRaises, TheTickStillEndsTheSession) {
  TKiwoMain& m = StartAndFail("");
  Advance(60 * 60 * 1000);
  EXPECT_FALSE(m.TimerActive());
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Ops->LastExecFlags & 0x1u, 0u) << "the PC is still held";
}

TEST_F(WhileEveryLookRaises, TheBroadcastStillStopsBelowTheThreshold) {
  TKiwoMain& m = StartAndFail("StopBelowBattery=20\r\n");
  Plug(TPowerSource::Battery);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Ops->LastExecFlags & 0x1u, 0u) << "the PC is still held";
}

TEST_F(WhileEveryLookRaises, TheBroadcastStillEndsATriggerOnlyOnMains) {
  TKiwoMain& m = StartAndFail("TriggersOnlyOnMains=1\r\nAwakeSchedule=Mon-Sun 00:00-23:59\r\n");
  ASSERT_EQ(m.Holds().Items().size(), 1u);
  Plug(TPowerSource::Battery);
  EXPECT_TRUE(m.Holds().Empty()) << "the schedule still holds on battery";
}
}  // namespace

namespace {
// A PC with power modes only: Best performance, the file fails, an unplug
// whose follow raises, the file heals, then Off (a click, a request, and
// with the plan modes taken away since): the user's mode of each source
// comes back and the tray shows Off.
TEST_F(WorldChanges, OffAfterAFollowThatRaisedGivesEachSourceItsModeBack) {
  for (char how : {'c', 'r', 'p'}) {
    SCOPED_TRACE(how);
    Ops = std::make_shared<TFakePowerOps>();
    Laptop();
    TKiwoMain& m = Start();
    Gui.Click(m.ModeItem(kmHighPerf));
    ASSERT_EQ(Ops->Overlay[0], BestPerformanceOverlay);
    FileFaults().FailAllWrites = true;
    Plug(TPowerSource::Battery);
    FileFaults() = TFileFaults();
    if (how == 'c') {
      Gui.Click(m.ModeItem(kmOff));
    } else if (how == 'r') {
      TRemoteRequest request = *ParseRemoteCommand({"off"}).Request;
      Gui.AskAnswer(m, request);
    } else {
      Gui.PolicyPort.User = {{"DisablePlanModes", TPolicyRaw::TKind::Number, "", 1}};
      Gui.ChangePolicies(m);
    }
    EXPECT_EQ(m.Mode(), kmOff);
    EXPECT_EQ(IconName(), "kiwo-off.ico");
    EXPECT_EQ(Ops->Overlay[1], UserBatteryMode) << "the battery's own mode";
    Plug(TPowerSource::Mains);
    EXPECT_EQ(m.Mode(), kmOff);
    EXPECT_EQ(Ops->Overlay[0], TPowerGuid{}) << "the mains' own mode";
    Stop();
  }
}
}  // namespace
