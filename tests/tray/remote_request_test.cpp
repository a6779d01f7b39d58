// Requests from the command line reach the tray as WM_COPYDATA: they go
// through SetMode and the session timer as a click does, and a process can
// end the mode. Anything malformed changes nothing.
#include "tray/KiwoFixture.h"

#include "app/UProgramEntry.h"
#include "app/URemote.h"
#include "power/UPowerWindows.h"

namespace {
class RemoteRequestTest : public KiwoFixture {
 protected:
  std::optional<TRemoteAnswer> Send(const std::vector<std::string>& Args) {
    TParsedCommand parsed = ParseRemoteCommand(Args);
    EXPECT_TRUE(parsed.Request) << parsed.Error;
    return DecodeRemoteAnswer(Gui.SendCopyData(*Main, RemoteMagic, EncodeRemoteRequest(*parsed.Request)));
  }
  static double LocalTime(int h, int mi) { return 46005.0 + (h * 60.0 + mi) / 1440.0; }
};

TEST_F(RemoteRequestTest, MalformedOrForeignMessagesChangeNothing) {
  TKiwoMain& m = Start();
  std::string good = EncodeRemoteRequest(*ParseRemoteCommand({"awake"}).Request);
  EXPECT_EQ(Gui.SendCopyData(m, RemoteMagic + 1, good), 0) << "another program's tag";
  EXPECT_EQ(Gui.SendCopyData(m, RemoteMagic, good.substr(1)), 0);
  EXPECT_EQ(Gui.SendCopyData(m, RemoteMagic, ""), 0);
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
  EXPECT_EQ(*answer, (TRemoteAnswer{true, kmHighPerf, TRemoteEnd::Until, 5400}));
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
  EXPECT_TRUE(Gui.TimerRunning()) << "checked on the one-second tick";
  Gui.FireTimer(m);
  EXPECT_EQ(m.Mode(), kmKeepScreenOn);
  Gui.ProcessPort.End(4711);
  Gui.ProcessPort.Reuse(4711, "other.exe");
  Gui.FireTimer(m);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(LastBalloon(), GetString(skTimerExpired));
  EXPECT_TRUE(Gui.ProcessPort.Open.empty()) << "the handle is given back";
}

TEST_F(RemoteRequestTest, WhileNameFollowsTheFirstProcessOfThatName) {
  Gui.ProcessPort.Running = {{20, "cmd.exe"}, {30, "build.exe"}};
  TKiwoMain& m = Start();
  EXPECT_EQ(*Send({"awake", "--while", "build.exe"}), (TRemoteAnswer{true, kmKeepPcAwake, TRemoteEnd::While, 30}));
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake (build.exe)");
  Gui.Click(m.CancelItem());
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "cancel ends the condition, not the mode";
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake");
  EXPECT_TRUE(Gui.ProcessPort.Open.empty());
}

TEST_F(RemoteRequestTest, ProcessThatDoesNotRunIsRefusedAndNothingChanges) {
  TKiwoMain& m = Start();
  auto answer = Send({"awake", "--pid", "99"});
  EXPECT_EQ(*answer, (TRemoteAnswer{false, kmOff, TRemoteEnd::None, 0}));
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_TRUE(Ops->Calls.empty());
}

TEST_F(RemoteRequestTest, RefusedModeFallsBackAsAClickDoes) {
  Ops->MissingPlans = {PowerSaverPlan};
  TKiwoMain& m = Start();
  auto answer = Send({"saver", "--for", "1h"});
  EXPECT_EQ(*answer, (TRemoteAnswer{false, kmOff, TRemoteEnd::None, 0}));
  EXPECT_EQ(LastBalloon(), GetString(skPlanUnavailable));
  EXPECT_FALSE(m.TimerActive());
}

TEST_F(RemoteRequestTest, FirstStartWithARequestAppliesIt) {
  ASSERT_TRUE(ParseCommandLine({"kiwo.exe", "awake", "--for", "2h"}).Remote);
  EXPECT_EQ(RunTrayApplication(Gui, Ops, ParseCommandLine({"kiwo.exe", "awake", "--for", "2h"}).Remote), 0);
  EXPECT_EQ(Ops->Count("SetThreadExecutionState(0x80000001)"), 1);
  EXPECT_EQ(Ops->LastExecFlags, 0x80000000u) << "and let go at the end";
  TCommandLine bad = ParseCommandLine({"kiwo.exe", "awake", "--for", "soon"});
  EXPECT_FALSE(bad.Remote);
  EXPECT_EQ(bad.RemoteError, "kiwo awake: bad duration \"soon\" (like 90m, 2h, 1h30m)");
}
}  // namespace
