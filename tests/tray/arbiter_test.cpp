// The arbiter on its own, with a view that checks at every change it shows
// that the mode shown is the one the PC holds and that nothing refused is
// listed, and an owner that records what it is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KiwoFixture.h"
#include "tray/UArbiter.h"

namespace {

struct TShown {
  TKiwoMode Mode;
  TKiwoMode Yours;
  std::vector<std::string> Holds;
};

class TRecordingView final : public ITrayView {
 public:
  THoldArbiter* Arbiter = nullptr;
  std::vector<TShown> Shown;
  std::vector<std::string> Balloons;
  // Set where the view saw the tray show a mode the PC does not hold.
  std::string Untrue;
  void HeldChanged() override {
    TShown shown{Arbiter->Mode(), Arbiter->Yours(), {}};
    for (const THold& hold : Arbiter->Holds().Items()) shown.Holds.push_back(hold.Who);
    if (Arbiter->Mode() != Arbiter->Backend().HeldMode() && Untrue.empty())
      Untrue = "shows " + std::to_string(Arbiter->Mode()) + " while the PC holds " +
               std::to_string(Arbiter->Backend().HeldMode());
    Shown.push_back(std::move(shown));
  }
  void ShowBalloon(const std::string& Text) override { Balloons.push_back(Text); }
  void ShowLidRefused() override {}
  void WatchPowerModes() override {}
  void UpdateTicker() override {}
  void UpdateTip() override {}
  void OptionsChanged() override {}
  void CaptionsChanged() override {}
  void HotkeysChanged() override {}
  void SettingsRead() override {}
};

class TRecordingOwner final : public IHoldOwner {
 public:
  std::vector<std::string> Told;
  void HoldEnded(THold& Hold, THoldEnd Why) override {
    Told.push_back(Hold.Why + (Why == THoldEnd::ByHand ? " by hand" : " refused"));
  }
  void Stop() override { Told.push_back("stop"); }
  void Resume() override {}
};

class ArbiterTest : public KiwoFixture {
 protected:
  void SetUp() override {
    KiwoFixture::SetUp();
    Settings = std::make_unique<TKiwoSettings>("Kiwo");
    Arbiter = std::make_unique<THoldArbiter>(*Settings, Gui.ProcessPort, Gui.ClockPort, View);
    View.Arbiter = Arbiter.get();
    Arbiter->SetTriggerOwner(&Owner);
    Arbiter->Start(Ops);
  }
  void TearDown() override {
    FileFaults() = TFileFaults();
    Arbiter.reset();
    Settings.reset();
    KiwoFixture::TearDown();
  }
  THold ProgramHold(std::uint32_t Pid, TKiwoMode Mode, const std::string& Who) {
    Gui.ProcessPort.Running[Pid] = Who + ".exe";
    THold hold;
    hold.Mode = Mode;
    hold.Who = Who;
    hold.Pid = Pid;
    hold.Process = WatchProcess(Gui.ProcessPort, Pid);
    return hold;
  }
  // No change shown listed Who.
  bool EverShown(const std::string& Who) const {
    for (const TShown& shown : View.Shown)
      for (const std::string& name : shown.Holds)
        if (name == Who) return true;
    return false;
  }

  TRecordingView View;
  TRecordingOwner Owner;
  std::unique_ptr<TKiwoSettings> Settings;
  std::unique_ptr<THoldArbiter> Arbiter;
};

// Each kind of ask Windows refuses: it never enters yours or the list (not
// even for the moment of a change shown), the holds there stay in force,
// and only a trigger hears of it.
TEST_F(ArbiterTest, ARefusedAskIsNeverIn) {
  struct TCase {
    const char* Name;
    char Kind;  // y: yours, p: a program's hold, t: a trigger's claim
    TKiwoMode Mode;
    const char* Told;
  } cases[] = {
      {"yours, the display refused", 'y', kmKeepScreenOn, ""},
      {"a program's, the display refused", 'p', kmKeepScreenOn, ""},
      {"a trigger's, the display refused", 't', kmKeepScreenOn, "ScreenOnWhileInFront refused"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    ASSERT_TRUE(Arbiter->AskProgram(ProgramHold(100, kmKeepPcAwake, "A")));
    Ops->RefusedExecFlags = {0x80000003u};
    View.Shown.clear();
    if (c.Kind == 'y') {
      EXPECT_FALSE(Arbiter->AskYours(c.Mode, true, true));
      EXPECT_EQ(Arbiter->Yours(), kmOff);
    } else if (c.Kind == 'p') {
      EXPECT_FALSE(Arbiter->AskProgram(ProgramHold(200, c.Mode, "B")));
    } else {
      Arbiter->Reconcile({{"ScreenOnWhileInFront", c.Mode, "B", "", true}}, false);
    }
    EXPECT_EQ(Arbiter->Refusal(), TRemoteReason::ModeFailed);
    ASSERT_EQ(Arbiter->Holds().Items().size(), 1u);
    EXPECT_EQ(Arbiter->Holds().Items()[0].Who, "A");
    EXPECT_EQ(Arbiter->Mode(), kmKeepPcAwake);
    EXPECT_FALSE(EverShown("B"));
    EXPECT_FALSE(View.Shown.empty()) << "the tray was never told";
    EXPECT_EQ(View.Untrue, "");
    std::string told;
    for (const std::string& t : Owner.Told) told += t;
    EXPECT_EQ(told, c.Told);
  }
}

// An ask whose write raises (the file unwritable, so the plan is never
// borrowed without its record): the PC holds nothing of it, so it is not
// in; every change shown on the way was true.
TEST_F(ArbiterTest, AnAskThatRaisesIsInOnlyWhereThePcHoldsIt) {
  FileFaults().FailAllWrites = true;
  EXPECT_ANY_THROW(Arbiter->AskYours(kmHighPerf, true, true));
  EXPECT_EQ(Arbiter->Backend().HeldMode(), kmOff);
  EXPECT_EQ(Arbiter->Yours(), kmOff) << "a plan the PC never got stands as yours";
  EXPECT_EQ(View.Untrue, "");
  FileFaults() = TFileFaults();
  EXPECT_TRUE(Arbiter->AskYours(kmHighPerf, true, false));
  EXPECT_EQ(Arbiter->Mode(), kmHighPerf);
  EXPECT_EQ(View.Untrue, "");
}

// The claims of the world now decide: a trigger's hold follows its claim
// to another program with no gap, and ends with it.
TEST_F(ArbiterTest, ClaimsAreReconciledNotKept) {
  Gui.ProcessPort.Running[300] = "obs64.exe";
  Gui.ProcessPort.Running[301] = "HandBrake.exe";
  Arbiter->Reconcile({{"AwakeWhileRunning", kmKeepPcAwake, "while obs64.exe runs", "obs64.exe", true}}, true);
  ASSERT_EQ(Arbiter->Holds().Items().size(), 1u);
  EXPECT_EQ(Arbiter->Mode(), kmKeepPcAwake);
  std::size_t calls = Ops->Calls.size();
  Arbiter->Reconcile({{"AwakeWhileRunning", kmKeepPcAwake, "while HandBrake.exe runs", "HandBrake.exe", true}}, true);
  ASSERT_EQ(Arbiter->Holds().Items().size(), 1u);
  const THold& hold = Arbiter->Holds().Items()[0];
  EXPECT_EQ(hold.Who, "while HandBrake.exe runs");
  EXPECT_EQ(hold.ProcessName, "HandBrake.exe");
  EXPECT_EQ(hold.Pid, 301u);
  EXPECT_EQ(Ops->Calls.size(), calls) << "the PC was let go and held again";
  Arbiter->Reconcile({}, true);
  EXPECT_TRUE(Arbiter->Holds().Empty());
  EXPECT_EQ(Arbiter->Mode(), kmOff);
  EXPECT_TRUE(Owner.Told.empty()) << "a claim's own end is no news to its owner";
  EXPECT_EQ(View.Untrue, "");
}

// Ends by another's doing are told to the triggers, whose holds they are;
// a program's hold is nobody's to be told of.
TEST_F(ArbiterTest, EndsByHandAreToldToTheTriggers) {
  ASSERT_TRUE(Arbiter->AskProgram(ProgramHold(100, kmKeepPcAwake, "A")));
  Arbiter->Reconcile({{"ScreenOnWhileInFront", kmKeepScreenOn, "while game.exe is in front", "", true},
                      {"AwakeSchedule", kmKeepPcAwake, "schedule until 17:30", "", true}},
                     false);
  ASSERT_EQ(Arbiter->Holds().Items().size(), 3u);
  Arbiter->EndAll(true);
  EXPECT_EQ(Owner.Told, (std::vector<std::string>{"ScreenOnWhileInFront by hand", "AwakeSchedule by hand"}));
  EXPECT_TRUE(Arbiter->Holds().Empty());
  EXPECT_EQ(Arbiter->Mode(), kmOff);
  Owner.Told.clear();
  Arbiter->ShutDown();
  EXPECT_EQ(Owner.Told, (std::vector<std::string>{"stop"}));
  EXPECT_TRUE(Settings->Current().CleanExit());
}

}  // namespace
