// Many holds at once, each with its owner: yours (the menu, the hotkeys,
// requests bound to no process) and one per program's request bound to a
// process. The PC gets the strongest; a request ends or replaces only what
// it names; a refused one changes nothing.
#include "tray/KiwoFixture.h"

#include "power/UPowerWindows.h"
#include "remote/UChannel.h"
#include "remote/URemote.h"

namespace {
class HoldsTest : public KiwoFixture {
 protected:
  void SetUp() override {
    KiwoFixture::SetUp();
    Gui.ProcessPort.Running = {{100, "backup.exe"}, {200, "build.exe"}, {300, "worker.exe"}, {301, "worker.exe"}};
  }
  TRemoteAnswer Send(const std::vector<std::string>& Args) {
    TParsedCommand parsed = ParseRemoteCommand(Args);
    EXPECT_TRUE(parsed.Request) << parsed.Error;
    FLast = Gui.Ask(*Main, *parsed.Request);
    EXPECT_TRUE(FLast);
    return FLast ? FLast->Answer : TRemoteAnswer{};
  }
  // The holds as the last answer listed them: "who:mode" each, in force
  // marked with "*".
  std::string Listed() const {
    if (!FLast) return "(no answer)";
    std::string text;
    for (const THoldInfo& hold : FLast->Holds)
      text += (text.empty() ? "" : " ") + std::string(hold.InForce ? "*" : "") + hold.Who + ":" +
              std::to_string(hold.Mode);
    return text;
  }
  std::optional<TChannelAnswer> FLast;
};

// Each case: requests in turn (a leading "!" marks one that must be
// refused), then what the PC holds and what the list says.
TEST_F(HoldsTest, WhichRequestEndsOrReplacesWhich) {
  struct TCase {
    const char* Name;
    std::vector<std::vector<std::string>> Requests;
    TKiwoMode Mode;
    const char* List;
  } cases[] = {
      {"a script's hold outlives another's off",
       {{"awake", "--pid", "100", "--who", "A"}, {"screen", "--for", "2m"}, {"off"}},
       kmKeepPcAwake, "*A:2"},
      {"screen on over PC awake, whoever asked",
       {{"awake", "--for", "1h"}, {"screen", "--pid", "200", "--who", "B"}},
       kmKeepScreenOn, "you:2 *B:1"},
      {"a plan of yours waits while a program keeps the PC awake",
       {{"awake", "--pid", "100", "--who", "A"}, {"performance"}},
       kmKeepPcAwake, "you:4 *A:2"},
      {"off --who ends that program's holds only",
       {{"awake", "--pid", "100", "--who", "A"}, {"screen", "--pid", "200", "--who", "B"}, {"off", "--who", "b"}},
       kmKeepPcAwake, "*A:2"},
      {"off --all ends every hold",
       {{"screen", "--pid", "100", "--who", "A"}, {"saver"}, {"off", "--all"}},
       kmOff, ""},
      {"a request for a process that has gone changes nothing",
       {{"awake", "--pid", "100", "--who", "A"}, {"!screen", "--pid", "999"}},
       kmKeepPcAwake, "*A:2"},
      {"off --who folds case beyond ASCII, as file names do",
       {{"awake", "--pid", "100", "--who", "\xC3\x84pfel"}, {"off", "--who", "\xC3\xA4PFEL"}},
       kmOff, ""},
      {"off --who a name no hold has is refused and ends nothing",
       {{"awake", "--pid", "100", "--who", "A"}, {"!off", "--who", "nobody"}},
       kmKeepPcAwake, "*A:2"},
      {"two holds of one program both count until off --who",
       {{"awake", "--pid", "100", "--who", "A"}, {"awake", "--while", "build.exe", "--who", "A"}},
       kmKeepPcAwake, "*A:2 *A:2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A case of its own: the holds the last case's Exit left on record are
    // not taken back.
    WriteFileText(IniPath(), "[kiwo]\r\n");
    Start();
    for (std::vector<std::string> args : c.Requests) {
      bool refused = args[0][0] == '!';
      if (refused) args[0].erase(0, 1);
      EXPECT_EQ(Send(args).Accepted, !refused) << args[0];
    }
    EXPECT_EQ(Main->Mode(), c.Mode);
    Send({"status"});
    EXPECT_EQ(Listed(), c.List);
    bool held = IsAwakeMode(c.Mode);
    EXPECT_EQ(Ops->LastExecFlags & 0x1u, held ? 0x1u : 0u) << "the PC holds what the tray shows";
    EXPECT_EQ(Ops->NamedRequests(), Main->Holds().Items().size()) << "one power request a program's hold";
    Stop();
    EXPECT_EQ(Ops->LastExecFlags, 0x80000000u) << "Exit lets go of every hold";
    EXPECT_EQ(Ops->NamedRequests(), 0u);
    FLast.reset();
  }
}

// A hold ends with its program; what the rest want takes over, a plan of
// yours included, and the tray says so.
TEST_F(HoldsTest, WhenItsProcessEndsTheRestTakeOver) {
  TKiwoMain& m = Start();
  Send({"screen", "--pid", "100", "--who", "backup.cmd", "--why", "nightly copy"});
  Gui.Click(ItemCalled("Power Saver"));
  EXPECT_EQ(m.Mode(), kmKeepScreenOn);
  EXPECT_EQ(m.Yours(), kmPowerSaver);
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep Screen On (backup.cmd, PID 100)");
  // The hold's own power request, as powercfg /requests lists it: under
  // DISPLAY, what a screen hold holds.
  ASSERT_EQ(Ops->DisplayRequests.size(), 1u);
  EXPECT_TRUE(Ops->SystemRequests.empty());
  EXPECT_EQ(Ops->DisplayRequests.begin()->second, "Kiwo: backup.cmd \xE2\x80\x94 nightly copy");
  Gui.ProcessPort.End(100);
  Gui.FireTimer(m);
  EXPECT_EQ(m.Mode(), kmPowerSaver);
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), PlanGuidToText(PowerSaverPlan));
  EXPECT_EQ(LastBalloon(), "PID 100 ended \xE2\x80\x94 mode turned off.");
  EXPECT_TRUE(m.Holds().Empty());
  EXPECT_EQ(Ops->NamedRequests(), 0u) << "its power request went with it";
  EXPECT_TRUE(Gui.ProcessPort.Open.empty()) << "the handle is given back";
}

// The menu lists what else holds the PC; its Off ends yours only, and
// "Release all" ends every hold.
TEST_F(HoldsTest, TheMenuShowsOtherHoldsAndReleasesAll) {
  TKiwoMain& m = Start();
  EXPECT_FALSE(m.ReleaseAllItem().Visible) << "nothing to release while only yours exists";
  Send({"awake", "--pid", "100", "--who", "backup.cmd"});
  Send({"awake", "--while", "worker.exe"});
  ASSERT_TRUE(m.ReleaseAllItem().Visible);
  std::vector<std::string> lines;
  for (TMenuItem* item : m.Menu().Items().Items()) {
    if (item->Visible && item->Caption.rfind("Also held by", 0) == 0) {
      lines.push_back(item->Caption);
      EXPECT_FALSE(item->Enabled) << "a line to read";
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Also held by: backup.cmd \xE2\x80\x94 Keep PC Awake, PID 100",
                                             "Also held by: worker.exe \xE2\x80\x94 Keep PC Awake"}));
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  Gui.Click(m.ModeItem(kmOff));
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "Off is yours; the programs still hold";
  EXPECT_TRUE(m.ModeItem(kmKeepPcAwake).Checked()) << "the mark shows what the PC holds";
  Gui.Click(m.ReleaseAllItem());
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Ops->LastExecFlags, 0x80000000u);
  EXPECT_FALSE(m.ReleaseAllItem().Visible);
  EXPECT_TRUE(Gui.ProcessPort.Open.empty());
}

// The user's battery threshold is over every hold, the programs' too, and
// a new one below it is refused with the reason.
TEST_F(HoldsTest, TheBatteryThresholdEndsProgramsHoldsToo) {
  WriteFileText(IniPath(), "[kiwo]\r\nStopBelowBattery=20\r\n");
  Ops->Source = TPowerSource::Battery;
  Ops->Battery = 50;
  TKiwoMain& m = Start();
  Send({"awake", "--pid", "100"});
  Ops->Battery = 10;
  m.PowerStatusChanged();
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_TRUE(m.Holds().Empty());
  TRemoteAnswer answer = Send({"awake", "--pid", "200"});
  EXPECT_EQ(answer.Reason, TRemoteReason::BatteryLow);
  EXPECT_EQ(m.Mode(), kmOff);
}

// A hold Windows refuses goes, and the holds that were stay in force.
TEST_F(HoldsTest, ARefusedHoldLeavesTheOthersInForce) {
  TKiwoMain& m = Start();
  Send({"awake", "--pid", "100", "--who", "A"});
  Ops->RefusedExecFlags = {0x80000003u};
  TRemoteAnswer answer = Send({"screen", "--pid", "200", "--who", "B"});
  EXPECT_FALSE(answer.Accepted);
  EXPECT_EQ(answer.Reason, TRemoteReason::ModeFailed);
  EXPECT_EQ(m.Holds().Items().size(), 1u);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
}

// The request names the settings file it is meant for: a tray on another
// file does not take it.
TEST_F(HoldsTest, ARequestForAnotherSettingsFileIsRefused) {
  TKiwoMain& m = Start();
  TRemoteRequest request = *ParseRemoteCommand({"awake"}).Request;
  request.Config = Tmp.File("other.ini");
  auto answer = Gui.AskAnswer(m, request);
  EXPECT_EQ(answer->Reason, TRemoteReason::OtherConfig);
  EXPECT_EQ(m.Mode(), kmOff);
  request.Config = IniPath();
  answer = Gui.AskAnswer(m, request);
  EXPECT_TRUE(answer->Accepted);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
}
}  // namespace

namespace {
// Each hold's request is listed under what it holds: a screen hold's
// under DISPLAY, an awake hold's under SYSTEM; behind a lock that lets the
// display sleep the screen hold's moves to SYSTEM, and back at the unlock.
TEST_F(HoldsTest, EachHoldsRequestIsOfItsModesType) {
  WriteFileText(IniPath(), "[kiwo]\r\nScreenOffWhenLocked=1\r\n");
  TKiwoMain& m = Start();
  Send({"screen", "--pid", "100", "--who", "film"});
  Send({"awake", "--pid", "200", "--who", "build"});
  auto listed = [this](const std::map<TPowerHandle, std::string>& Requests) {
    std::string names;
    for (const auto& [handle, reason] : Requests) names += (names.empty() ? "" : " ") + reason;
    return names;
  };
  EXPECT_EQ(listed(Ops->DisplayRequests), "Kiwo: film");
  EXPECT_EQ(listed(Ops->SystemRequests), "Kiwo: build");
  Gui.SetSessionLocked(m, true);
  EXPECT_EQ(listed(Ops->DisplayRequests), "");
  EXPECT_EQ(listed(Ops->SystemRequests), "Kiwo: film Kiwo: build");
  Send({"screen", "--while", "worker.exe", "--who", "late"});
  EXPECT_EQ(listed(Ops->DisplayRequests), "") << "made behind the lock";
  Gui.SetSessionLocked(m, false);
  EXPECT_EQ(listed(Ops->DisplayRequests), "Kiwo: film Kiwo: late");
  EXPECT_EQ(listed(Ops->SystemRequests), "Kiwo: build");
}
}  // namespace

namespace {
// Programs hold the PC at most MaxProgramHolds times: the next is refused,
// and the list of them all still comes back whole.
TEST_F(HoldsTest, HoldsBeyondTheBoundAreRefusedAndTheListStaysWhole) {
  for (std::uint32_t pid = 1000; pid <= 1000 + MaxProgramHolds; ++pid) Gui.ProcessPort.Running[pid] = "job.exe";
  TKiwoMain& m = Start();
  for (std::uint32_t i = 0; i < MaxProgramHolds; ++i)
    ASSERT_TRUE(Send({"awake", "--pid", std::to_string(1000 + i)}).Accepted) << i;
  TRemoteAnswer over = Send({"awake", "--pid", std::to_string(1000 + MaxProgramHolds)});
  EXPECT_FALSE(over.Accepted);
  EXPECT_EQ(over.Reason, TRemoteReason::TooManyHolds);
  EXPECT_EQ(m.Holds().Items().size(), MaxProgramHolds);
  Send({"screen", "--for", "1h"});
  Send({"status"});
  ASSERT_TRUE(FLast) << "the answer does not decode";
  EXPECT_EQ(FLast->Holds.size(), MaxProgramHolds + 1);
}
}  // namespace

namespace {
// The list as a script reads it: yours keeps its own end beside a
// program's hold in force, and a trigger is listed by its key with its
// words beside; the answer names no "process 0" for a trigger in force.
TEST_F(HoldsTest, TheListTellsEachHoldsOwnEnd) {
  WriteFileText(IniPath(), "[kiwo]\r\nAwakeSchedule=Mon-Sun 00:00-23:59\r\n");
  Start();
  TRemoteAnswer trigger = Send({"status"});
  EXPECT_EQ(trigger.End, TRemoteEnd::Trigger);
  EXPECT_EQ(trigger.Value, 0u);
  Send({"awake", "--for", "1h"});
  Send({"screen", "--pid", "100", "--who", "film"});
  ASSERT_TRUE(FLast);
  const std::vector<THoldInfo>* list = &FLast->Holds;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].Kind, THoldKind::You);
  EXPECT_EQ((*list)[0].End, TRemoteEnd::After);
  EXPECT_EQ((*list)[0].Seconds, 3600u);
  EXPECT_FALSE((*list)[0].InForce);
  EXPECT_EQ((*list)[1].Kind, THoldKind::Trigger);
  EXPECT_EQ((*list)[1].Who, "AwakeSchedule");
  EXPECT_EQ((*list)[1].Label, "schedule until 23:59");
  EXPECT_EQ((*list)[2].Who, "film");
  EXPECT_TRUE((*list)[2].InForce);
}
}  // namespace

namespace {
// The programs' --pid and --while holds outlast the tray: on record while
// they hold, taken back at the next start where the very process still
// runs; a process that was given the number since is another, and a
// record Kiwo cannot use blocks nothing.
TEST_F(HoldsTest, ProcessHoldsAreTakenBackByTheNextStart) {
  Start();
  ASSERT_TRUE(Send({"awake", "--pid", "100", "--who", "backup", "--why", "nightly"}).Accepted);
  ASSERT_TRUE(Send({"screen", "--while", "worker.exe", "--who", "render"}).Accepted);
  ASSERT_TRUE(Send({"awake", "--pid", "200", "--who", "build"}).Accepted);
  EXPECT_NE(Ini().find("ProgramHolds=[{\"mode\":\"awake\",\"pid\":100,"), std::string::npos) << Ini();
  Stop();
  EXPECT_EQ(Ops->NamedRequests(), 0u) << "Exit let go of every hold";
  EXPECT_NE(Ini().find("ProgramHolds="), std::string::npos) << "kept for the next start: " << Ini();
  // While Kiwo was not running: build.exe ended and its number went to
  // another process; worker.exe 300 ended but 301 runs.
  Gui.ProcessPort.End(200);
  Gui.ProcessPort.Reuse(200, "other.exe");
  Gui.ProcessPort.End(300);
  TKiwoMain& m = Start();
  std::vector<std::string> back;
  for (const THold& h : m.Holds().Items()) back.push_back(h.Who + ":" + std::to_string(h.Pid) + ":" + h.Why);
  EXPECT_EQ(back, (std::vector<std::string>{"backup:100:nightly", "render:301:"}));
  EXPECT_EQ(m.Mode(), kmKeepScreenOn);
  EXPECT_EQ(Ops->NamedRequests(), 2u);
  EXPECT_EQ(Ini().find("\"pid\":200"), std::string::npos) << "the other process is not on record";
  Stop();
  for (const char* bad : {"ProgramHolds=nonsense", "ProgramHolds=[{\"mode\":\"saver\",\"pid\":100,\"started\":\"1\"}]",
                          "ProgramHolds=[{\"mode\":\"awake\",\"pid\":100}]", "ProgramHolds=[{\"mode\":\"awake\",\"pid\":100,\"started\":\"x\",\"who\":\"you\"}]"}) {
    SCOPED_TRACE(bad);
    WriteFileText(IniPath(), std::string("[kiwo]\r\n") + bad + "\r\n");
    TKiwoMain& again = Start();
    EXPECT_TRUE(again.Holds().Empty());
    EXPECT_EQ(again.Mode(), kmOff);
    Stop();
  }
}
}  // namespace
