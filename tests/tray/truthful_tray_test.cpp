// Whatever a command meets (a refusal, a settings file that raises half-way,
// a click from a menu opened before the mode changed), the mode, the icon,
// the mark and the tip describe what the PC holds; Off releases the PC; Exit
// ends Kiwo with the PC released; the user's plan is never lost.
#include "tray/KiwoFixture.h"

#include <functional>
#include <ostream>
#include <sstream>
#include <vector>

#include "app/UProgramEntry.h"
#include "power/UPowerWindows.h"

namespace {
enum class TFault { None, NextRead, NextCreate, NextRename, AllWrites };
enum class TOp {
  Off, ScreenOn, PcAwake, Saver, Perf, Cycle, TimerExpiry, Exit, SignOut,
  // The world moves: the PC is unplugged (and plugged in again), the user
  // picks another plan or power mode in Windows, a hand edit spoils Kiwo's
  // records in the file (followed by Off).
  Unplug, UnplugReplug, UserChoice, EditedRecordThenOff
};
// Plans: the published plans exist. Modes: a laptop of today with power
// modes instead (Windows 10). Modes11: with a setter for each source.
enum class TMachine { Plans, Modes, Modes11 };

const char* const FaultNames[] = {"NoFault", "NextRead", "NextCreate", "NextRename", "AllWrites"};
const char* const OpNames[] = {"Off",   "ScreenOn",    "PcAwake", "Saver",  "Perf",
                               "Cycle", "TimerExpiry", "Exit",    "SignOut", "Unplug",
                               "UnplugReplug", "UserChoice", "EditedRecordThenOff"};
const char* const ModeNames[] = {"Off", "ScreenOn", "PcAwake", "Saver", "Perf"};
const char* const MachineNames[] = {"Plans", "Modes", "Modes11"};

// A plan of the user's own making, and the "better performance" power mode:
// choices of the user's that are none of Kiwo's.
constexpr TPowerGuid UsersOwnPlan = {0x12345678, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr TPowerGuid BetterPerformanceMode = {
    0x3af9b8d9, 0x7c97, 0x431d, {0xad, 0x78, 0x34, 0xa8, 0xbf, 0xea, 0x43, 0x9f}};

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

  void SetMachine(TMachine Machine) {
    if (Machine == TMachine::Plans) return;
    Ops->OffersOverlays = true;
    Ops->OffersSourceModes = Machine == TMachine::Modes11;
    Ops->MissingPlans = {PowerSaverPlan, HighPerformancePlan};
    // The user runs the battery on a mode of their own.
    Ops->Overlay[1] = UserMode[1] = BetterPerformanceMode;
  }

  // The file as it stands, read around any fault still set.
  TRecordsText OnFile() {
    TFileFaults kept = FileFaults();
    FileFaults() = TFileFaults();
    TKiwoSettings settings;
    TRecordsText records = settings.Current().Records();
    FileFaults() = kept;
    return records;
  }
  std::string SavedPlanOnFile() { return OnFile().Plan; }

  // Nothing the user chose is lost: each choice is in force, or on record
  // to go back.
  void ExpectUserChoicesKept() {
    EXPECT_TRUE(Ops->ActivePlan == UserPlan || PlanGuidFromText(SavedPlanOnFile()) == UserPlan)
        << "active " << PlanGuidToText(Ops->ActivePlan) << ", on file " << SavedPlanOnFile();
    if (!Ops->OffersOverlays) return;
    std::string saved = OnFile().Overlay;
    for (int s = 0; s < 2; ++s) {
      TPowerSource source = s == 0 ? TPowerSource::Mains : TPowerSource::Battery;
      std::string entry = OverlayRecordToText({UserMode[s], source});
      EXPECT_TRUE(Ops->Overlay[s] == UserMode[s] || saved.find(entry) != std::string::npos)
          << "source " << s << ": mode " << PlanGuidToText(Ops->Overlay[s]) << ", on file " << saved;
    }
  }

  void ExpectTrayTellsTheTruth() {
    TKiwoMode held = HeldBy(*Ops);
    TKiwoMain& m = *Main;
    EXPECT_EQ(m.Mode(), held);
    EXPECT_EQ(IconName(), ExpectedIcon[held]);
    EXPECT_TRUE(m.ModeItem(held).Checked());
    EXPECT_EQ(Gui.TrayTip.rfind("Kiwo \xE2\x80\x94 " + GetString(ModeCaptionKeys[held]), 0), 0u)
        << Gui.TrayTip;
    EXPECT_EQ(m.TimerMenu().Enabled, held != kmOff);
    if (held == kmOff) {
      EXPECT_FALSE(m.TimerActive());
      EXPECT_FALSE(Gui.TimerRunning());
    }
    ExpectUserChoicesKept();
  }

  void ExpectNothingHeld() {
    EXPECT_EQ(HeldBy(*Ops), kmOff);
    EXPECT_EQ(Ops->LastExecFlags & (ES_DISPLAY_REQUIRED_FLAG | ES_SYSTEM_REQUIRED_FLAG), 0u);
    EXPECT_FALSE(Ops->RequestActive);
  }

  void ChangeSource(TPowerSource Source) {
    Ops->Source = Source;
    Gui.ChangePowerStatus(*Main);
  }

  TMenuItem& ExitItem() { return ItemCalled("Exit"); }

  TPowerGuid UserPlan = BalancedPlan;
  TPowerGuid UserMode[2] = {};  // [mains, battery]
};

struct TFaultCase {
  TKiwoMode From;
  TOp Op;
  TFault Fault;
  TMachine Machine;
};

std::ostream& operator<<(std::ostream& Out, const TFaultCase& Case) {
  return Out << MachineNames[static_cast<int>(Case.Machine)] << "_" << ModeNames[Case.From] << "_"
             << OpNames[static_cast<int>(Case.Op)] << "_" << FaultNames[static_cast<int>(Case.Fault)];
}

class FaultTable : public TruthfulTray, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(FaultTable, TheTrayShowsWhatThePcHolds) {
  const TFaultCase c = GetParam();
  SetMachine(c.Machine);
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(c.From));
  ASSERT_EQ(m.Mode(), c.From);
  if (c.From != kmOff) Gui.Click(ItemCalled("30 minutes"));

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
    case TOp::Unplug:
      ChangeSource(TPowerSource::Battery);
      break;
    case TOp::UnplugReplug:
      ChangeSource(TPowerSource::Battery);
      ChangeSource(TPowerSource::Mains);
      break;
    case TOp::UserChoice:
      // Windows tells of it: the active-plan or power-mode notification.
      if (c.Machine == TMachine::Plans) {
        Ops->UserPicksPlan(UsersOwnPlan);
        UserPlan = UsersOwnPlan;
      } else {
        Ops->UserPicksMode(BetterPerformanceMode);
        UserMode[0] = BetterPerformanceMode;
      }
      Gui.ChangePowerStatus(m);
      break;
    case TOp::EditedRecordThenOff: {
      TFileFaults kept = FileFaults();
      FileFaults() = TFileFaults();
      std::string ini = Ini();
      for (const char* key : {"SavedPlanGuid=", "SavedOverlayGuid="}) {
        std::size_t at = ini.find(key);
        if (at != std::string::npos) ini.insert(at + std::string(key).size(), "x");
      }
      WriteFileText(IniPath(), ini);
      FileFaults() = kept;
      Gui.Click(m.ModeItem(kmOff));
      break;
    }
  }
  FileFaults() = TFileFaults();
  std::size_t events = c.Op == TOp::UnplugReplug ? 2 : 1;
  EXPECT_LE(Gui.Errors.size(), events) << "one box per failed event";

  if (c.Op == TOp::Exit) {
    EXPECT_TRUE(Gui.Terminated) << "Exit ends Kiwo whatever it met";
    ExpectNothingHeld();
    ExpectUserChoicesKept();
    Stop();
    EXPECT_EQ(Ops->ActivePlan, UserPlan);
    EXPECT_EQ(Ops->Overlay[0], UserMode[0]) << "the user's power mode";
    EXPECT_NE(Ini().find("CleanExit=1"), std::string::npos) << "the destructor finished the step";
    return;
  }
  ExpectTrayTellsTheTruth();
  bool releases = c.Op == TOp::Off || c.Op == TOp::SignOut || c.Op == TOp::EditedRecordThenOff ||
                  (c.Op == TOp::TimerExpiry && c.From != kmOff);
  if (releases) ExpectNothingHeld();
  bool moved = c.Op == TOp::Unplug || c.Op == TOp::UnplugReplug;
  if (moved && c.Fault == TFault::None) {
    // A plan mode is the user's request on whatever source the PC runs on.
    EXPECT_EQ(m.Mode(), c.From);
    EXPECT_EQ(m.TimerActive(), c.From != kmOff) << "the session timer goes on";
  }
  if (c.Op == TOp::UserChoice && c.Fault == TFault::None) {
    EXPECT_EQ(m.Mode(), c.From == kmPowerSaver ? kmOff : c.From) << "the user's choice ends Kiwo's";
    EXPECT_TRUE(Gui.Errors.empty());
  }
  if (c.Op == TOp::SignOut || c.Op == TOp::UserChoice || moved) {
    // Still running: a later change and Exit still put back the user's
    // choices and never write over them.
    Gui.Click(m.ModeItem(kmHighPerf));
    if (moved) ChangeSource(TPowerSource::Mains);
    Stop();
    EXPECT_EQ(Ops->ActivePlan, UserPlan);
    EXPECT_EQ(Ops->Overlay[0], UserMode[0]);
  }
}

std::vector<TFaultCase> AllFaultCases() {
  std::vector<TFaultCase> cases;
  for (TMachine machine : {TMachine::Plans, TMachine::Modes, TMachine::Modes11}) {
    for (TKiwoMode from : {kmOff, kmKeepPcAwake, kmPowerSaver}) {
      for (int op = 0; op <= static_cast<int>(TOp::EditedRecordThenOff); ++op) {
        for (int fault = 0; fault <= static_cast<int>(TFault::AllWrites); ++fault)
          cases.push_back({from, static_cast<TOp>(op), static_cast<TFault>(fault), machine});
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
    int status = RunTrayApplication(Gui, Gui.Ports(), Ops);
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
  Gui.Choose(menu, ItemCalled("1 hour"));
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
  TMenuItem& hour = ItemCalled("1 hour");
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

namespace {
// Every Windows call Kiwo makes fails in turn, as an allocation-failure
// test fails each allocation: for n = 1, 2, ... the n-th call of the event
// fails, until the event runs without meeting the failure. After each run
// the tray tells the truth and nothing the user chose is lost: the next
// starts, on each power source, put every choice back.
struct TInjectionScenario {
  std::string Name;
  // What an earlier run killed in Power Saver left (the event is the start).
  bool Crashed = false;
  std::function<void(TKiwoMain&, class WindowsCallFaults&)> Before;
  std::function<void(TKiwoMain&, class WindowsCallFaults&)> Act;
  // A read of what changed was the call that failed: Kiwo knows only once
  // Windows tells again (the next notification, or the tick).
  bool Recheck = false;
};

class WindowsCallFaults : public TruthfulTray {
 public:
  void Click(TKiwoMain& M, TKiwoMode Mode) { Gui.Click(M.ModeItem(Mode)); }
  void Exit(TKiwoMain&) { Gui.Click(ExitItem()); }
  void SignOut(TKiwoMain& M) { Gui.LogOff(M); }
  void Source(TPowerSource S) { ChangeSource(S); }
  void UserPicks() {
    if (Ops->OffersOverlays) {
      Ops->UserPicksMode(BetterPerformanceMode);
      UserMode[Ops->Source == TPowerSource::Battery ? 1 : 0] = BetterPerformanceMode;
    } else {
      Ops->UserPicksPlan(UsersOwnPlan);
      UserPlan = UsersOwnPlan;
    }
    Gui.ChangePowerStatus(*Main);
  }

  // One run: a PC of the kind, the scenario with its n-th call failing.
  // False once the event no longer reaches the n-th call.
  bool RunOnce(TMachine Machine, const TInjectionScenario& S, int N) {
    Ops = std::make_shared<TFakePowerOps>();
    UserPlan = BalancedPlan;
    UserMode[0] = UserMode[1] = TPowerGuid{};
    SetMachine(Machine);
    Gui.Errors.clear();
    Gui.Terminated = false;
    if (S.Crashed) {
      bool modes = Machine != TMachine::Plans;
      WriteFileText(IniPath(), modes ? "[kiwo]\r\nCleanExit=0\r\nSavedOverlayGuid=" +
                                           OverlayRecordToText({TPowerGuid{}, TPowerSource::Mains}) + "," +
                                           OverlayRecordToText({BetterPerformanceMode, TPowerSource::Battery}) + "\r\n"
                                     : "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + PlanGuidToText(BalancedPlan) + "\r\n");
      if (modes) {
        Ops->Overlay[0] = BestEfficiencyOverlay;
        Ops->Overlay[1] = BestEfficiencyOverlay;
      } else {
        Ops->ActivePlan = PowerSaverPlan;
      }
      Ops->FailCall = N;
    } else {
      DeleteFileIfExists(IniPath());
    }
    try {
      Start();
    } catch (const std::exception&) {
      Main = nullptr;  // a start that failed: the next one recovers
    }
    if (Main != nullptr && !S.Crashed) {
      S.Before(*Main, *this);
      Ops->FailCall = Ops->FailableCalls + N;
      S.Act(*Main, *this);
    }
    bool reached = Ops->FailableCalls >= Ops->FailCall;
    Ops->FailCall = 0;
    if (Main != nullptr && S.Recheck) Gui.ChangePowerStatus(*Main);
    if (Main != nullptr && !Gui.Terminated) ExpectTrayTellsTheTruth();
    ExpectUserChoicesKept();
    if (Main != nullptr) Stop();
    App.reset();
    Ops->ProcessEnds();
    ExpectNothingHeld();
    ExpectUserChoicesKept();
    // The next starts, on each source, put back whatever is left.
    for (TPowerSource source : {Ops->Source, Ops->Source == TPowerSource::Battery ? TPowerSource::Mains
                                                                                  : TPowerSource::Battery}) {
      Ops->Source = source;
      Start();
      Stop();
      App.reset();
    }
    EXPECT_EQ(Ops->ActivePlan, UserPlan);
    EXPECT_EQ(Ops->Overlay[0], UserMode[0]);
    EXPECT_EQ(Ops->Overlay[1], UserMode[1]);
    EXPECT_NE(Ini().find("CleanExit=1"), std::string::npos) << Ini();
    return reached;
  }
};

std::vector<TInjectionScenario> InjectionScenarios() {
  std::vector<TInjectionScenario> list;
  for (std::uint32_t from = kmOff; from < KiwoModeCount; ++from) {
    for (std::uint32_t to = kmOff; to < KiwoModeCount; ++to) {
      if (from == to) continue;
      list.push_back({std::string(ModeNames[from]) + "_to_" + ModeNames[to], false,
                      [from](TKiwoMain& M, WindowsCallFaults& T) { T.Click(M, static_cast<TKiwoMode>(from)); },
                      [to](TKiwoMain& M, WindowsCallFaults& T) { T.Click(M, static_cast<TKiwoMode>(to)); }});
    }
    if (from != kmOff) {
      list.push_back({std::string(ModeNames[from]) + "_Exit", false,
                      [from](TKiwoMain& M, WindowsCallFaults& T) { T.Click(M, static_cast<TKiwoMode>(from)); },
                      [](TKiwoMain& M, WindowsCallFaults& T) { T.Exit(M); }});
    }
  }
  auto saver = [](TKiwoMain& M, WindowsCallFaults& T) { T.Click(M, kmPowerSaver); };
  list.push_back({"Saver_SignOut", false, saver, [](TKiwoMain& M, WindowsCallFaults& T) { T.SignOut(M); }});
  list.push_back({"Recovery", true, nullptr, nullptr});
  list.push_back({"Saver_Unplug", false, saver,
                  [](TKiwoMain&, WindowsCallFaults& T) { T.Source(TPowerSource::Battery); }});
  list.push_back({"Saver_Unplug_Replug", false,
                  [](TKiwoMain& M, WindowsCallFaults& T) {
                    T.Click(M, kmHighPerf);
                    T.Source(TPowerSource::Battery);
                  },
                  [](TKiwoMain&, WindowsCallFaults& T) { T.Source(TPowerSource::Mains); }});
  list.push_back({"Saver_Unplug_Off", false,
                  [](TKiwoMain& M, WindowsCallFaults& T) {
                    T.Click(M, kmPowerSaver);
                    T.Source(TPowerSource::Battery);
                  },
                  [](TKiwoMain& M, WindowsCallFaults& T) { T.Click(M, kmOff); }});
  list.push_back({"Saver_UserPicks", false, saver, [](TKiwoMain&, WindowsCallFaults& T) { T.UserPicks(); }, true});
  return list;
}

TEST_F(WindowsCallFaults, EveryCallFailsInTurn) {
  for (TMachine machine : {TMachine::Plans, TMachine::Modes, TMachine::Modes11}) {
    for (const TInjectionScenario& s : InjectionScenarios()) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(MachineNames[static_cast<int>(machine)]) + " " + s.Name + " call " +
                     std::to_string(n));
        if (!RunOnce(machine, s, n) || HasFailure() || n > 60) break;
      }
      if (HasFailure()) return;  // one failing run tells enough
    }
  }
}
}  // namespace
