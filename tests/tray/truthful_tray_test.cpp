// Whatever a command meets (a refusal, a settings file that raises half-way,
// a click from a menu opened before the mode changed), the mode, the icon,
// the mark and the tip describe what the PC holds; Off releases the PC; Exit
// ends Kiwo with the PC released; the user's plan is never lost.
#include "tray/KiwoFixture.h"

#include <ostream>
#include <sstream>
#include <vector>

#include "app/UProgramEntry.h"
#include "power/UPowerWindows.h"

namespace {
enum class TFault { None, NextRead, NextCreate, NextRename, AllWrites };
enum class TOp { Off, ScreenOn, PcAwake, Saver, Perf, Cycle, TimerExpiry, Exit, SignOut };

const char* const FaultNames[] = {"NoFault", "NextRead", "NextCreate", "NextRename", "AllWrites"};
const char* const OpNames[] = {"Off",   "ScreenOn",    "PcAwake", "Saver",  "Perf",
                               "Cycle", "TimerExpiry", "Exit",    "SignOut"};
const char* const ModeNames[] = {"Off", "ScreenOn", "PcAwake", "Saver", "Perf"};

void Inject(TFault Fault) {
  TFileFaults& faults = FileFaults();
  faults = TFileFaults();
  faults.FailReads = Fault == TFault::NextRead ? 1 : 0;
  // Faults of the settings file, not of the icon files.
  faults.ReadsOf = ConfigPath;
  faults.FailNextCreate = Fault == TFault::NextCreate;
  faults.FailNextRename = Fault == TFault::NextRename;
  faults.FailAllWrites = Fault == TFault::AllWrites;
}

// What the recording fake says the machine holds, in the terms of a mode.
TKiwoMode HeldBy(const TFakePowerOps& Ops) {
  if (Ops.ActivePlan == PowerSaverPlan) return kmPowerSaver;
  if (Ops.ActivePlan == HighPerformancePlan) return kmHighPerf;
  if (Ops.OffersOverlays && Ops.ActualOverlay() == BestEfficiencyOverlay) return kmPowerSaver;
  if (Ops.OffersOverlays && Ops.ActualOverlay() == BestPerformanceOverlay) return kmHighPerf;
  if ((Ops.LastExecFlags & ES_DISPLAY_REQUIRED_FLAG) != 0) return kmKeepScreenOn;
  if ((Ops.LastExecFlags & ES_SYSTEM_REQUIRED_FLAG) != 0 || Ops.RequestActive) return kmKeepPcAwake;
  return kmOff;
}

class TruthfulTray : public KiwoFixture {
 protected:
  void TearDown() override {
    FileFaults() = TFileFaults();
    KiwoFixture::TearDown();
  }

  // The file as it stands, read around any fault still set.
  std::string SavedPlanOnFile() {
    TFileFaults kept = FileFaults();
    FileFaults() = TFileFaults();
    std::string saved = Main->Settings().ReadSavedPlanGuid();
    FileFaults() = kept;
    return saved;
  }

  void ExpectUserPlanKept() {
    EXPECT_TRUE(PlanGuidToText(Ops->ActivePlan) == FakeUserPlanText ||
                SavedPlanOnFile() == FakeUserPlanText)
        << "active " << PlanGuidToText(Ops->ActivePlan) << ", on file " << SavedPlanOnFile();
    // And the user's power mode, on a laptop: in force, or on record.
    if (Ops->OffersOverlays) {
      TFileFaults kept = FileFaults();
      FileFaults() = TFileFaults();
      std::string saved = Main->Settings().ReadSavedOverlay();
      FileFaults() = kept;
      EXPECT_TRUE(Ops->Overlay[0] == TPowerGuid{} ||
                  saved == "{00000000-0000-0000-0000-000000000000};mains")
          << "mode " << PlanGuidToText(Ops->Overlay[0]) << ", on file " << saved;
    }
  }

  void ExpectTrayTellsTheTruth() {
    TKiwoMode held = HeldBy(*Ops);
    TKiwoMain& m = *Main;
    EXPECT_EQ(m.Mode(), held);
    EXPECT_EQ(IconName(), IconFileNames[held]);
    EXPECT_TRUE(m.ModeItem(held).Checked());
    EXPECT_EQ(Gui.TrayTip.rfind("Kiwo \xE2\x80\x94 " + GetString(ModeCaptionKeys[held]), 0), 0u)
        << Gui.TrayTip;
    EXPECT_EQ(m.TimerMenu().Enabled, held != kmOff);
    if (held == kmOff) {
      EXPECT_FALSE(m.TimerActive());
      EXPECT_FALSE(Gui.TimerRunning());
    }
    ExpectUserPlanKept();
  }

  void ExpectNothingHeld() {
    EXPECT_EQ(HeldBy(*Ops), kmOff);
    EXPECT_EQ(Ops->LastExecFlags & (ES_DISPLAY_REQUIRED_FLAG | ES_SYSTEM_REQUIRED_FLAG), 0u);
    EXPECT_FALSE(Ops->RequestActive);
  }

  TMenuItem& ExitItem() { return *Main->Menu().Items().Items().back(); }
};

struct TFaultCase {
  TKiwoMode From;
  TOp Op;
  TFault Fault;
  // A laptop of today: no published plans, power modes instead.
  bool Laptop;
};

std::ostream& operator<<(std::ostream& Out, const TFaultCase& Case) {
  return Out << (Case.Laptop ? "Laptop_" : "") << ModeNames[Case.From] << "_" << OpNames[static_cast<int>(Case.Op)] << "_"
             << FaultNames[static_cast<int>(Case.Fault)];
}

class FaultTable : public TruthfulTray, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(FaultTable, TheTrayShowsWhatThePcHolds) {
  const TFaultCase c = GetParam();
  if (c.Laptop) {
    Ops->OffersOverlays = true;
    Ops->MissingPlans = {PowerSaverPlan, HighPerformancePlan};
  }
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(c.From));
  ASSERT_EQ(m.Mode(), c.From);
  if (c.From != kmOff) Gui.Click(*m.TimerMenu().Items()[0]);  // 30 minutes

  Inject(c.Fault);
  switch (c.Op) {
    case TOp::Off:
    case TOp::ScreenOn:
    case TOp::PcAwake:
    case TOp::Saver:
    case TOp::Perf:
      Gui.Click(m.ModeItem(static_cast<TKiwoMode>(c.Op)));
      break;
    case TOp::Cycle:
      Gui.DeliverHotkey(m, 5);
      break;
    case TOp::TimerExpiry:
      Advance(30 * 60 * 1000);
      break;
    case TOp::Exit:
      Gui.Click(ExitItem());
      break;
    case TOp::SignOut:
      Gui.LogOff(m);
      break;
  }
  FileFaults() = TFileFaults();
  EXPECT_LE(Gui.Errors.size(), 1u) << "one box per failed event";

  if (c.Op == TOp::Exit) {
    EXPECT_TRUE(Gui.Terminated) << "Exit ends Kiwo whatever it met";
    ExpectNothingHeld();
    ExpectUserPlanKept();
    Stop();
    EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
    EXPECT_EQ(Ops->Overlay[0], TPowerGuid{}) << "the user's power mode";
    EXPECT_NE(Ini().find("CleanExit=1"), std::string::npos) << "the destructor finished the step";
    return;
  }
  ExpectTrayTellsTheTruth();
  bool releases = c.Op == TOp::Off || c.Op == TOp::SignOut ||
                  (c.Op == TOp::TimerExpiry && c.From != kmOff);
  if (releases) ExpectNothingHeld();
  if (c.Op == TOp::SignOut) {
    // Still running after the step: a later change must arm it again.
    Gui.Click(m.ModeItem(kmHighPerf));
    Stop();
    EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
    EXPECT_EQ(Ops->Overlay[0], TPowerGuid{});
  }
}

std::vector<TFaultCase> AllFaultCases() {
  std::vector<TFaultCase> cases;
  for (bool laptop : {false, true}) {
    for (TKiwoMode from : {kmOff, kmKeepPcAwake, kmPowerSaver}) {
      for (int op = 0; op <= static_cast<int>(TOp::SignOut); ++op) {
        for (int fault = 0; fault <= static_cast<int>(TFault::AllWrites); ++fault)
          cases.push_back({from, static_cast<TOp>(op), static_cast<TFault>(fault), laptop});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryOperationEveryFault, FaultTable, ::testing::ValuesIn(AllFaultCases()),
                         [](const ::testing::TestParamInfo<TFaultCase>& Info) {
                           std::ostringstream name;
                           name << Info.param;
                           return name.str();
                         });

// A run killed in Power Saver left the user's plan on record; the next start
// meets a file fault during its recovery.
TEST_F(TruthfulTray, StartUpRecoveryUnderEachFault) {
  for (TFault fault : {TFault::None, TFault::NextRead, TFault::NextCreate, TFault::NextRename,
                       TFault::AllWrites}) {
    SCOPED_TRACE(FaultNames[static_cast<int>(fault)]);
    WriteFileText(IniPath(),
                  "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + std::string(FakeUserPlanText) + "\r\n");
    Ops = std::make_shared<TFakePowerOps>();
    Ops->ActivePlan = PowerSaverPlan;
    Gui.Errors.clear();
    Inject(fault);
    int status = RunTrayApplication(Gui, Ops);
    FileFaults() = TFileFaults();
    // Kiwo holds nothing of its own; a plan the crashed run left stays on
    // record when the file could not tell it.
    EXPECT_EQ(Ops->LastExecFlags & (ES_DISPLAY_REQUIRED_FLAG | ES_SYSTEM_REQUIRED_FLAG), 0u);
    EXPECT_FALSE(Ops->RequestActive);
    TKiwoSettings settings;
    EXPECT_TRUE(PlanGuidToText(Ops->ActivePlan) == FakeUserPlanText ||
                settings.ReadSavedPlanGuid() == FakeUserPlanText);
    EXPECT_EQ(status == 1, Gui.Errors.size() == 1u) << "a failed start says why";
    if (status == 0) {
      EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
    }
  }
}

// Exit with a file that cannot be written at all: Kiwo still ends, the PC is
// released, the failure is shown once, and CleanExit stays "0" so that the
// next start puts back whatever could not be recorded as put back.
TEST_F(TruthfulTray, ExitWithAnUnwritableFileEndsReleasedAndReportsOnce) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmHighPerf));
  FileFaults().FailAllWrites = true;
  Gui.Click(ExitItem());
  EXPECT_TRUE(Gui.Terminated);
  Stop();
  FileFaults() = TFileFaults();
  ExpectNothingHeld();
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
  EXPECT_EQ(Gui.Errors.size(), 1u);
  EXPECT_NE(Ini().find("CleanExit=0"), std::string::npos);
}

// Off while the file cannot be read: the plan this run recorded still goes
// back, and the PC is let go.
TEST_F(TruthfulTray, OffWithAnUnreadableFileStillRestoresAndReleases) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmPowerSaver));
  FileFaults().FailReads = 100;
  Gui.Click(m.ModeItem(kmOff));
  FileFaults() = TFileFaults();
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
  ExpectNothingHeld();
  EXPECT_EQ(Gui.Errors.size(), 1u);
}

// A popup menu opened while Keep PC Awake was on; a hotkey turns the mode Off
// before the user picks "1 hour" from it.
TEST_F(TruthfulTray, StaleTimerClickAfterTheModeTurnedOffStartsNothing) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  THeadlessBackend::TMenuSnapshot menu = Gui.OpenMenu(m.Menu().Items());
  Gui.DeliverHotkey(m, 3);
  ASSERT_EQ(m.Mode(), kmOff);
  Gui.Choose(menu, *m.TimerMenu().Items()[1]);
  EXPECT_FALSE(m.TimerActive());
  EXPECT_FALSE(Gui.TimerRunning());
  EXPECT_FALSE(m.CancelItem().Enabled);
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Off");
}

// The snapshot is what reaches a click, as in Windows: an item under a
// sub-menu disabled after the menu opened is still delivered, one under a
// sub-menu disabled when it opened never is.
TEST_F(TruthfulTray, MenuSnapshotDeliversWhatWasReachableWhenItOpened) {
  TKiwoMain& m = Start();
  TMenuItem& hour = *m.TimerMenu().Items()[1];
  THeadlessBackend::TMenuSnapshot closed = Gui.OpenMenu(m.Menu().Items());
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  Gui.Choose(closed, hour);
  EXPECT_FALSE(m.TimerActive()) << "the timer sub-menu was disabled when the menu opened";
  THeadlessBackend::TMenuSnapshot open = Gui.OpenMenu(m.Menu().Items());
  Gui.Choose(open, hour);
  EXPECT_TRUE(m.TimerActive());
}

// Sign-out runs the shut-down step but Kiwo lives on; a plan mode chosen
// afterwards must still be undone at Exit and recorded as such.
TEST_F(TruthfulTray, ShutDownStepIsArmedAgainByALaterModeChange) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmPowerSaver));
  Gui.LogOff(m);
  EXPECT_EQ(m.Mode(), kmOff);
  Gui.Click(m.ModeItem(kmHighPerf));
  Gui.Click(ExitItem());
  Stop();
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
  EXPECT_EQ(Ini(), "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=\r\n");
}
}  // namespace
