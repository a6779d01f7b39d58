// Requests from the command line reach the tray on its channel: they go
// through SetMode and the session timer as a click does, and a process can
// end the mode. Anything malformed changes nothing.
#include "tray/KiwoFixture.h"

#include "remote/UChannel.h"

#include "app/UProgramEntry.h"
#include "remote/URemote.h"
#include "power/UPowerWindows.h"

namespace {
class RemoteRequestTest : public KiwoFixture {
 protected:
  std::optional<TRemoteAnswer> Send(const std::vector<std::string>& Args) {
    TParsedCommand parsed = ParseRemoteCommand(Args);
    EXPECT_TRUE(parsed.Request) << parsed.Error;
    return Gui.AskAnswer(*Main, *parsed.Request);
  }
  static double LocalTime(int h, int mi) { return 46005.0 + (h * 60.0 + mi) / 1440.0; }

 public:
  // For the table's steps, which act on the fixture.
  using KiwoFixture::Gui;
  using KiwoFixture::ItemCalled;
};

TEST_F(RemoteRequestTest, MalformedOrForeignMessagesChangeNothing) {
  TKiwoMain& m = Start();
  std::string good = EncodeRequest(*ParseRemoteCommand({"awake"}).Request);
  // Answered as malformed, not taken for "no Kiwo"; the connection stays.
  TRemoteAnswer malformed{false, kmOff, TRemoteEnd::None, 0, 0, TRemoteReason::Malformed};
  std::uint64_t c = Gui.Connect(m, THeadlessBackend::SomeProgram());
  for (const std::string& bad : {good.substr(1), std::string(), std::string("{\"kiwo\":2,\"verb\":\"awake\"}"),
                                 std::string("{\"kiwo\":1,\"verb\":\"saver\",\"end\":\"connection\"}")}) {
    SCOPED_TRACE(bad);
    Gui.Write(m, c, bad);
    ASSERT_FALSE(Gui.Clients[c].Received.empty());
    std::optional<TChannelAnswer> answer = DecodeAnswer(Gui.Clients[c].Received.back());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Answer, malformed);
  }
  EXPECT_TRUE(Gui.Clients[c].Open);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_TRUE(Ops->Calls.empty());
  EXPECT_TRUE(Gui.Balloons.empty());
}

TEST_F(RemoteRequestTest, ForCountsDownInTheTipAndExpiresAsTheTimerDoes) {
  TKiwoMain& m = Start();
  auto answer = Send({"awake", "--for", "90m"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (TRemoteAnswer{true, kmKeepPcAwake, TRemoteEnd::After, 5400}));
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake (1:30:00 left)");
  EXPECT_TRUE(m.CancelItem().Enabled);
  EXPECT_TRUE(Gui.Balloons.empty()) << "like a click: no balloon for a success";
  Advance(90 * 60 * 1000);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(LastBalloon(), GetString(skTimerExpired));
  EXPECT_EQ(*Send({"status"}), (TRemoteAnswer{true, kmOff, TRemoteEnd::None, 0}));
}

TEST_F(RemoteRequestTest, UntilIsTheNextTimeTheClockShowsIt) {
  Gui.ClockPort.LocalNow = LocalTime(17, 0);
  Start();
  auto answer = Send({"performance", "--until", "18:30"});
  EXPECT_EQ(*answer, (TRemoteAnswer{true, kmHighPerf, TRemoteEnd::Until, 5400, 18 * 60 + 30}));
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 High Performance (1:30:00 left)");
  Gui.ClockPort.LocalNow = LocalTime(18, 30);
  Gui.FireTimer(*Main);
  EXPECT_EQ(Main->Mode(), kmOff);
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
}

// The mode lasts while the process runs; its end turns Off with the expiry
// balloon. A number given again to a new process does not keep it on.
TEST_F(RemoteRequestTest, ProcessBoundSessionEndsWithItsProcess) {
  Gui.ProcessPort.Running = {{4711, "build.exe"}};
  TKiwoMain& m = Start();
  EXPECT_EQ(*Send({"screen", "--pid", "4711"}), (TRemoteAnswer{true, kmKeepScreenOn, TRemoteEnd::Pid, 4711}));
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep Screen On (PID 4711)");
  EXPECT_FALSE(Gui.TimerRunning()) << "no tick: the process's end is waited for in the message loop";
  EXPECT_EQ(Gui.WatchedProcesses.size(), 1u);
  Gui.ProcessPort.End(4711);
  Gui.ProcessPort.Reuse(4711, "other.exe");
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(LastBalloon(), "PID 4711 ended \xE2\x80\x94 mode turned off.") << "the process ended, no timer expired";
  EXPECT_TRUE(Gui.ProcessPort.Open.empty()) << "the handle is given back";
  EXPECT_TRUE(Gui.WatchedProcesses.empty());
}

// One wait holds so many handles: the processes beyond are looked at on
// the one-second tick instead.
TEST_F(RemoteRequestTest, ProcessesBeyondWhatAWaitHoldsAreLookedAtEverySecond) {
  Gui.ProcessPort.Running = {{4711, "build.exe"}, {4712, "test.exe"}};
  Gui.ProcessWaitRoom = 1;
  TKiwoMain& m = Start();
  EXPECT_TRUE(Send({"awake", "--pid", "4711", "--who", "build"})->Accepted);
  EXPECT_FALSE(Gui.TimerRunning());
  EXPECT_TRUE(Send({"screen", "--pid", "4712", "--who", "test"})->Accepted);
  EXPECT_TRUE(Gui.TimerRunning()) << "the second is not waited for";
  Gui.ProcessPort.End(4712);
  EXPECT_EQ(m.Mode(), kmKeepScreenOn) << "not heard before the tick";
  Gui.FireTimer(m);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  EXPECT_FALSE(Gui.TimerRunning()) << "one process left: waited for again";
  Gui.ProcessPort.End(4711);
  EXPECT_EQ(m.Mode(), kmOff);
}

// A hold by name lasts while any process of that name runs: the first one
// ending hands the hold on to the next.
TEST_F(RemoteRequestTest, WhileNameHoldsWhileAnyProcessOfThatNameRuns) {
  Gui.ProcessPort.Running = {{20, "cmd.exe"}, {30, "build.exe"}, {40, "build.exe"}};
  TKiwoMain& m = Start();
  EXPECT_EQ(*Send({"awake", "--while", "build.exe"}), (TRemoteAnswer{true, kmKeepPcAwake, TRemoteEnd::While, 30}));
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake (build.exe)");
  Gui.ProcessPort.End(30);
  Gui.FireTimer(m);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "another build.exe still runs";
  EXPECT_EQ(*Send({"status"}), (TRemoteAnswer{true, kmKeepPcAwake, TRemoteEnd::While, 40}));
  Gui.ProcessPort.End(40);
  Gui.FireTimer(m);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(LastBalloon(), "build.exe ended \xE2\x80\x94 mode turned off.") << "the balloon names what ended";
  EXPECT_TRUE(Gui.ProcessPort.Open.empty());
}

TEST_F(RemoteRequestTest, ProcessThatDoesNotRunIsRefusedAndNothingChanges) {
  TKiwoMain& m = Start();
  auto answer = Send({"awake", "--pid", "99"});
  EXPECT_EQ(*answer, (TRemoteAnswer{false, kmOff, TRemoteEnd::None, 0, 0, TRemoteReason::NoProcess}));
  EXPECT_EQ(ExitStatusFor(*answer), RemoteUsage) << "as if it had never run";
  // One that runs but is another user's is said apart.
  Gui.ProcessPort.Running[77] = "service.exe";
  Gui.ProcessPort.Denied = {77};
  answer = Send({"awake", "--pid", "77"});
  EXPECT_EQ(answer->Reason, TRemoteReason::AccessDenied);
  EXPECT_EQ(ExitStatusFor(*answer), RemoteRefused);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_TRUE(Ops->Calls.empty());
}

// Unlike a click, which falls back to Off, a refused request changes
// nothing: the mode and its end stay as they were, and the answer says why.
TEST_F(RemoteRequestTest, RefusedRequestChangesNothing) {
  Ops->MissingPlans = {PowerSaverPlan};
  TKiwoMain& m = Start();
  Send({"awake", "--for", "2h"});
  auto answer = Send({"saver", "--for", "1h"});
  EXPECT_EQ(*answer, (TRemoteAnswer{false, kmKeepPcAwake, TRemoteEnd::After, 7200, 0, TRemoteReason::PlanUnavailable}));
  EXPECT_EQ(LastBalloon(), GetString(skPlanUnavailable));
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  EXPECT_TRUE(m.TimerActive());
  EXPECT_EQ(Ops->LastExecFlags, 0x80000001u) << "the PC is held as before";
}

TEST_F(RemoteRequestTest, FirstStartWithARequestAppliesIt) {
  ASSERT_TRUE(ParseCommandLine({"kiwo.exe", "awake", "--for", "2h"}).Remote);
  EXPECT_EQ(RunTrayApplication(Gui, Gui.Ports(), Ops, ParseCommandLine({"kiwo.exe", "awake", "--for", "2h"}).Remote), 0);
  EXPECT_EQ(Ops->Count("SetThreadExecutionState(0x80000001)"), 1);
  EXPECT_EQ(Ops->LastExecFlags, 0x80000000u) << "and let go at the end";
  TCommandLine bad = ParseCommandLine({"kiwo.exe", "awake", "--for", "soon"});
  EXPECT_FALSE(bad.Remote);
  EXPECT_EQ(bad.RemoteError, "kiwo awake: bad duration \"soon\" (like 90m, 2h, 1h30m)");
}
// --until and the end of the day count down in UTC, to a time the local
// clock shows: across a change to or from summer time the countdown is the
// real time left. The zone: standard time UTC+1, summer time UTC+2 from
// 02:00 (standard) on the spring day, back to standard at 03:00 (summer) on
// the autumn day.
TEST_F(RemoteRequestTest, UntilCountsRealTimeAcrossAClockChange) {
  const double spring = 46110.0, autumn = 46320.0;
  auto at = [](double Day, double H, double Mi) { return Day + (H * 60 + Mi) / 1440.0; };
  Gui.ClockPort.ZoneOffset = [=](double Local) {
    double hour = 1 / 24.0;
    // Spring: 02:00-03:00 never comes (read as standard time); autumn:
    // 02:00-03:00 comes twice (read as its first, summer, occurrence).
    bool summer = Local >= at(spring, 3, 0) && Local < at(autumn, 3, 0);
    return summer ? 2 * hour : hour;
  };
  struct TCase {
    const char* Name;
    double Now;
    const char* Until;
    std::uint64_t SecondsLeft;
    double SecondPass = 0.0;  // in the second pass of the repeated hour
  } cases[] = {
      {"across the spring gap", at(spring, 1, 30), "03:30", 3600},  // one real hour
      {"a time that never comes", at(spring, 1, 30), "02:30", 3600},   // taken as 03:30
      {"across the repeated hour", at(autumn, 1, 30), "03:30", 3 * 3600},
      {"a time that comes twice", at(autumn, 1, 30), "02:30", 3600},  // the first one
      {"midnight", at(spring, 23, 0), "00:00", 3600},
      // 02:13 the second time: 02:55 the first time has gone by; the
      // second is 42 minutes ahead.
      {"later in the repeated hour, its second pass", at(autumn, 2, 13), "02:55", 42 * 60, 1 / 24.0},
      {"after the repeated hour, from its second pass", at(autumn, 2, 13), "03:30", 77 * 60, 1 / 24.0},
      // 02:40 the first time: 02:10 comes again half an hour on, in the
      // second pass, not tomorrow.
      {"earlier in the repeated hour, from its first pass", at(autumn, 2, 40), "02:10", 30 * 60},
      {"before the repeated hour, from its first pass", at(autumn, 2, 40), "01:50", 24 * 3600 + 10 * 60},
      {"the very minute it is now", at(autumn + 5, 1, 30), "01:30", 24 * 3600},
      {"the very minute it is now, the night the clock goes back", at(autumn, 1, 30), "01:30", 25 * 3600},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Gui.ClockPort.LocalNow = c.Now;
    Gui.ClockPort.SecondPassShift = c.SecondPass;
    Start();
    auto answer = Send({"awake", "--until", c.Until});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Value, c.SecondsLeft);
    Stop();
  }
}

// Windows delivers a sent message while Kiwo waits in a send of its own
// (the shell's, in a tray update): the request inside is answered "busy",
// and each answer matches its own request.
TEST_F(RemoteRequestTest, ARequestInsideAnotherIsAnsweredBusy) {
  TKiwoMain& m = Start();
  std::optional<TRemoteAnswer> inner;
  Gui.DuringTrayUpdate = [&] {
    inner = Gui.AskAnswer(m, *ParseRemoteCommand({"awake", "--for", "5m"}).Request);
  };
  auto outer = Send({"screen", "--for", "3m"});
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Reason, TRemoteReason::Busy);
  EXPECT_FALSE(inner->Accepted);
  EXPECT_EQ(*outer, (TRemoteAnswer{true, kmKeepScreenOn, TRemoteEnd::After, 180}));
  EXPECT_EQ(*Send({"awake", "--for", "5m"}), (TRemoteAnswer{true, kmKeepPcAwake, TRemoteEnd::After, 300}))
      << "asked again, it is carried out";
}

// A request arrives inside a handler that changes the mode on its own (a
// trigger's look, the one-second tick): it is answered "busy" and asked
// again, never carried out and then undone by the rest of the handler.
TEST_F(RemoteRequestTest, ARequestInsideALookOrATickIsAnsweredBusy) {
  struct TCase {
    const char* Name;
    const char* Lines;
    std::function<void(RemoteRequestTest&, TKiwoMain&)> Handler;
  };
  const TCase cases[] = {
      {"a trigger's look", "[kiwo]\r\nScreenOnWhileInFront=zoom.exe\r\n",
       [](RemoteRequestTest& t, TKiwoMain& m) { t.Gui.BringToFront(m, "zoom.exe", false); }},
      {"the tick", "[kiwo]\r\n",
       [](RemoteRequestTest& t, TKiwoMain& m) {
         t.Gui.Click(m.ModeItem(kmKeepPcAwake));
         t.Gui.Click(t.ItemCalled("30 minutes"));
         t.Gui.ClockPort.Ticks += 1000;
         t.Gui.FireTimer(m);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileText(IniPath(), c.Lines);
    TKiwoMain& m = Start();
    std::optional<TRemoteAnswer> inner;
    Gui.DuringTrayUpdate = [&] {
      Gui.DuringTrayUpdate = nullptr;
      inner = Gui.AskAnswer(m, *ParseRemoteCommand({"screen"}).Request);
    };
    c.Handler(*this, m);
    Gui.DuringTrayUpdate = nullptr;
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->Reason, TRemoteReason::Busy);
    EXPECT_FALSE(inner->Accepted);
    EXPECT_EQ(*Send({"off", "--all"}), (TRemoteAnswer{true, kmOff, TRemoteEnd::None, 0})) << "asked again";
    EXPECT_EQ(m.Mode(), kmOff);
    EXPECT_EQ(Ops->LastExecFlags & ES_SYSTEM_REQUIRED_FLAG, 0u);
    Stop();
  }
}

// "off --who" ends that program's hold; yours, a plan mode waiting behind
// it, then comes into force and Windows refuses it: the request did what it
// was asked and is answered so, and the tray shows what the PC holds.
TEST_F(RemoteRequestTest, OffWhoIsAcceptedWhenAPlanOfYoursBehindItIsRefused) {
  Ops->MissingPlans = {PowerSaverPlan, HighPerformancePlan};
  TKiwoMain& m = Start();
  Gui.ProcessPort.Running[60] = "build.exe";
  ASSERT_TRUE(Send({"awake", "--pid", "60", "--who", "build"})->Accepted);
  Send({"saver"});
  ASSERT_EQ(m.Mode(), kmKeepPcAwake);
  std::optional<TRemoteAnswer> answer = Send({"off", "--who", "build"});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->Accepted);
  EXPECT_EQ(answer->Mode, kmOff);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_TRUE(m.Holds().Empty());
}

// A plan mode asked for while a program's hold keeps the PC awake waits
// behind it; on a PC that has neither the plan nor power modes it can never
// come, and is refused at once, with its reason, rather than accepted and
// lost when the hold ends. Where Windows cannot list its plans, or has
// power modes, it waits as before.
TEST_F(RemoteRequestTest, APlanModeThisPcCanNeverHoldIsRefusedBehindAHold) {
  struct TCase {
    const char* Name;
    bool Overlays;
    bool Unlisted;
    bool Accepted;
  };
  const TCase cases[] = {
      {"neither the plan nor power modes", false, false, false},
      {"power modes", true, false, true},
      {"no list of plans", false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ops = std::make_shared<TFakePowerOps>();
    Ops->MissingPlans = {HighPerformancePlan};
    Ops->OffersOverlays = c.Overlays;
    Ops->UnlistedPlans = c.Unlisted;
    TKiwoMain& m = Start();
    Gui.ProcessPort.Running[60] = "build.exe";
    ASSERT_TRUE(Send({"awake", "--pid", "60"})->Accepted);
    std::optional<TRemoteAnswer> answer = Send({"performance"});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Accepted, c.Accepted);
    EXPECT_EQ(answer->Reason, c.Accepted ? TRemoteReason::None : TRemoteReason::PlanUnavailable);
    EXPECT_EQ(m.Yours(), c.Accepted ? kmHighPerf : kmOff);
    EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "the program's hold stands";
    Stop();
  }
}

// The same plan mode clicked in the menu while yours is Keep Screen On in
// force over the program's awake hold: yours falls back to Off, and the PC
// goes to what the program's hold wants. Keeping the screen on for nobody
// (a hold outliving its reason) was the fault.
TEST_F(RemoteRequestTest, APlanModeThisPcCanNeverHoldLeavesThePcToTheOtherHolds) {
  Ops->MissingPlans = {HighPerformancePlan};
  TKiwoMain& m = Start();
  Gui.ProcessPort.Running[60] = "build.exe";
  ASSERT_TRUE(Send({"awake", "--pid", "60", "--who", "build"})->Accepted);
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  ASSERT_EQ(m.Mode(), kmKeepScreenOn);
  ASSERT_NE(Ops->LastExecFlags & ES_DISPLAY_REQUIRED_FLAG, 0u);
  Gui.Click(m.ModeItem(kmHighPerf));
  EXPECT_EQ(m.Yours(), kmOff);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "the program's hold is what holds the PC";
  EXPECT_EQ(Ops->LastExecFlags & ES_DISPLAY_REQUIRED_FLAG, 0u) << "the screen is no longer held for nobody";
  EXPECT_NE(Ops->LastExecFlags & ES_SYSTEM_REQUIRED_FLAG, 0u);
}

// A settings file that cannot be written: the request is refused at once,
// with the reason, and the box opens only after the answer has gone.
TEST_F(RemoteRequestTest, AFileErrorIsAnsweredBeforeTheBoxOpens) {
  TKiwoMain& m = Start();
  FileFaults().FailAllWrites = true;
  auto answer = Send({"saver"});
  FileFaults() = TFileFaults();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->Accepted);
  EXPECT_EQ(answer->Reason, TRemoteReason::FileError);
  EXPECT_EQ(answer->Mode, m.Mode());
  EXPECT_EQ(Gui.Errors.size(), 1u);
}
}  // namespace

namespace {
// A client that asks without reading is let go once its answers pile up:
// the tray never waits for a reader, and everyone else is still answered.
TEST_F(RemoteRequestTest, AClientThatDoesNotReadIsLetGo) {
  TKiwoMain& m = Start();
  std::uint64_t slow = Gui.Connect(m, THeadlessBackend::SomeProgram());
  Gui.Clients[slow].Stalled = true;
  std::string status = EncodeRequest(*ParseRemoteCommand({"status"}).Request);
  for (std::size_t i = 0; i <= THeadlessBackend::MostUnread; ++i) Gui.Write(m, slow, status);
  EXPECT_FALSE(Gui.Clients[slow].Open);
  EXPECT_EQ(Gui.Clients[slow].Received.size(), THeadlessBackend::MostUnread);
  auto answer = Gui.AskAnswer(m, *ParseRemoteCommand({"screen"}).Request);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->Accepted);
}
}  // namespace
