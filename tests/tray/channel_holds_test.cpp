// The tray's side of the channel: who asked is what Windows says, a hold
// made on a connection lasts exactly as long as it, and a hold ended by
// another's request is told to let go.
#include "tray/KiwoFixture.h"

#include "remote/UChannel.h"
#include "remote/URemote.h"

namespace {
class ChannelHoldsTest : public KiwoFixture {
 protected:
  static TRemoteRequest Hold(const char* Who, std::uint32_t ClaimedPid = 0, TKiwoMode Mode = kmKeepPcAwake) {
    TRemoteRequest request;
    request.Verb = TRemoteVerb::SetMode;
    request.Mode = Mode;
    request.End = TRemoteEnd::Connection;
    request.Who = Who;
    request.Pid = ClaimedPid;
    return request;
  }
  // A program that connects and holds; its connection stays open.
  std::uint64_t Holder(const TChannelPeer& Peer, const TRemoteRequest& Request, bool* Accepted = nullptr) {
    std::uint64_t connection = 0;
    std::optional<TChannelAnswer> answer = Gui.Ask(*Main, Request, Peer, &connection);
    if (Accepted != nullptr) *Accepted = answer && answer->Answer.Accepted;
    return connection;
  }
  const THold* HoldOf(std::uint64_t Connection) const {
    for (const THold& h : Main->Holds().Items())
      if (h.Connection == Connection) return &h;
    return nullptr;
  }
  std::vector<std::string> LetGos(std::uint64_t Connection) {
    std::vector<std::string> told;
    for (const std::string& m : Gui.Clients[Connection].Received)
      if (std::optional<std::string> by = DecodeLetGo(m)) told.push_back(*by);
    return told;
  }
  static TChannelPeer Shell() { return TChannelPeer{900, false, "powershell.exe"}; }
};

TEST_F(ChannelHoldsTest, AConnectionsHoldLastsExactlyAsLongAsTheConnection) {
  Start();
  bool accepted = false;
  std::uint64_t job = Holder(Shell(), Hold("backup", 4), &accepted);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(Main->Mode(), kmKeepPcAwake);
  EXPECT_EQ(Ops->NamedRequests(), 1u);
  std::optional<TChannelAnswer> status = Gui.Ask(*Main, *ParseRemoteCommand({"status"}).Request);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->Holds.size(), 1u);
  const THoldInfo& listed = status->Holds[0];
  // The PID Windows named, not the one the program claimed.
  EXPECT_EQ(listed.ClientPid, 900u);
  EXPECT_EQ(listed.Who, "backup");
  EXPECT_EQ(listed.ClientImage, "powershell.exe");
  EXPECT_TRUE(listed.ClientVerified);
  EXPECT_TRUE(listed.Connection);
  EXPECT_EQ(status->Answer.End, TRemoteEnd::Pid);
  EXPECT_EQ(status->Answer.Value, 900u);
  Gui.Hangup(*Main, job);
  EXPECT_EQ(HoldOf(job), nullptr);
  EXPECT_EQ(Main->Mode(), kmOff);
  EXPECT_EQ(Ops->NamedRequests(), 0u);
  EXPECT_EQ(Ops->LastExecFlags, 0x80000000u) << "the PC is let go with the connection";
}

TEST_F(ChannelHoldsTest, WhoAskedIsWhatWindowsSaysOrMarkedAsTheAskersWord) {
  Start();
  struct TCase {
    const char* Name;
    TChannelPeer Peer;
    std::uint32_t Claimed;
    std::uint32_t Listed;
    bool Verified;
    const char* Who;
  } cases[] = {
      {"Windows names the process", {900, false, "powershell.exe"}, 4, 900, true, "powershell.exe"},
      {"Windows names nothing (Wine)", {0, false, ""}, 4, 4, false, "PID 4"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::uint64_t job = Holder(c.Peer, Hold("", c.Claimed));
    const THold* hold = HoldOf(job);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->ClientPid, c.Listed);
    EXPECT_EQ(hold->ClientVerified, c.Verified);
    EXPECT_EQ(hold->Who, c.Who) << "with no --who, named for who asked";
    Gui.Hangup(*Main, job);
  }
}

TEST_F(ChannelHoldsTest, AClientOfAnotherSessionIsLetGoBeforeItSaysAnything) {
  Start();
  std::uint64_t other = Gui.Connect(*Main, TChannelPeer{901, true, "kiwo.com"});
  EXPECT_FALSE(Gui.Clients[other].Open);
  Gui.Write(*Main, other, EncodeRequest(Hold("x")));
  EXPECT_TRUE(Gui.Clients[other].Received.empty());
  EXPECT_TRUE(Main->Holds().Empty());
}

TEST_F(ChannelHoldsTest, OneConnectionHoldsOnce) {
  Start();
  std::uint64_t job = Holder(Shell(), Hold("backup"));
  Gui.Write(*Main, job, EncodeRequest(Hold("again", 0, kmKeepScreenOn)));
  std::optional<TChannelAnswer> second = DecodeAnswer(Gui.Clients[job].Received.back());
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->Answer.Accepted);
  EXPECT_EQ(Main->Holds().Items().size(), 1u);
  EXPECT_EQ(Main->Mode(), kmKeepPcAwake);
  // kiwo.exe's own start has no connection to hold for.
  EXPECT_FALSE(Main->ApplyRemote(Hold("start")).Accepted);
}

// off --who and off --all reach the holds of connections: each is told to
// let go, once, with what ended it; nothing is said to a connection that
// ended by itself, nor at Exit (its program offers its hold to the next
// tray), while a sign-out that Kiwo lives on after tells them.
TEST_F(ChannelHoldsTest, AHoldEndedByAnotherIsToldToLetGo) {
  Start();
  std::uint64_t a = Holder(Shell(), Hold("backup"));
  std::uint64_t b = Holder(TChannelPeer{902, false, "kiwo.com"}, Hold("render"));
  std::optional<TRemoteAnswer> off = Gui.AskAnswer(*Main, *ParseRemoteCommand({"off", "--who", "backup"}).Request);
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->Accepted);
  EXPECT_EQ(LetGos(a), std::vector<std::string>{"off --who backup"});
  EXPECT_TRUE(LetGos(b).empty());
  EXPECT_TRUE(Gui.Clients[a].Open) << "the connection stays; it holds nothing";
  Gui.AskAnswer(*Main, *ParseRemoteCommand({"off", "--all"}).Request);
  EXPECT_EQ(LetGos(b), std::vector<std::string>{"off --all"});
  EXPECT_EQ(LetGos(a).size(), 1u);
  EXPECT_EQ(Main->Mode(), kmOff);

  std::uint64_t c = Holder(Shell(), Hold("backup"));
  Gui.LogOff(*Main);
  EXPECT_EQ(LetGos(c), std::vector<std::string>{"the session ends"});
  std::uint64_t d = Holder(Shell(), Hold("backup"));
  Gui.Click(ItemCalled("Exit"));
  EXPECT_TRUE(LetGos(d).empty()) << "Exit breaks the connection; its program offers the hold again";
  Stop();
  EXPECT_FALSE(Gui.Clients[d].Open);
}

// kiwo.com's --hold and -- COMMAND under the organization's MaxHoldMinutes:
// the hold ends at the limit and its connection hears why (kiwo.com then
// says so, and its command goes on); a mode taken away by AllowedModes
// ends it at once, also told.
TEST_F(ChannelHoldsTest, AConnectionsHoldEndsAtTheOrganizationsLimitAndIsTold) {
  Gui.PolicyPort.Machine = {{"MaxHoldMinutes", TPolicyRaw::TKind::Number, "", 5}};
  Start();
  std::uint64_t job = Holder(Shell(), Hold("backup"));
  ASSERT_NE(HoldOf(job), nullptr);
  Advance(5 * 60 * 1000 - 1000);
  EXPECT_EQ(Main->Mode(), kmKeepPcAwake);
  Advance(1000);
  EXPECT_EQ(HoldOf(job), nullptr);
  EXPECT_EQ(Main->Mode(), kmOff);
  EXPECT_EQ(LetGos(job), std::vector<std::string>{"the organization's MaxHoldMinutes"});
  EXPECT_TRUE(Gui.Clients[job].Open) << "the connection stays; it holds nothing";

  // Its end comes while the About box runs Windows' own loop, whose
  // window timers still fire.
  std::uint64_t boxed = Holder(Shell(), Hold("render"));
  TKiwoMode inside = kmKeepPcAwake;
  Gui.WhileModal = [&] {
    Advance(5 * 60 * 1000);
    inside = Main->Mode();
  };
  Gui.Click(ItemCalled("About Kiwo..."));
  Gui.WhileModal = nullptr;
  EXPECT_EQ(inside, kmOff);
  EXPECT_EQ(HoldOf(boxed), nullptr);

  std::uint64_t screen = Holder(Shell(), Hold("viewer", 0, kmKeepScreenOn));
  ASSERT_NE(HoldOf(screen), nullptr);
  Gui.PolicyPort.Machine = {{"AllowedModes", TPolicyRaw::TKind::Text, "awake", 0}};
  Gui.ChangePolicies(*Main);
  EXPECT_EQ(HoldOf(screen), nullptr);
  EXPECT_EQ(LetGos(screen), std::vector<std::string>{"the organization's policy"});
}

// A connection's end is heard inside Windows' own modal loop: the About
// box is open, the program is killed, the PC is let go at once.
TEST_F(ChannelHoldsTest, AConnectionsEndInsideABoxEndsItsHold) {
  Start();
  std::uint64_t job = Holder(Shell(), Hold("backup"));
  TKiwoMode inside = kmKeepPcAwake;
  Gui.WhileModal = [&] {
    Gui.Hangup(*Main, job);
    inside = Main->Mode();
  };
  Gui.Click(ItemCalled("About Kiwo..."));
  Gui.WhileModal = nullptr;
  EXPECT_EQ(inside, kmOff);
  EXPECT_EQ(Ops->LastExecFlags, 0x80000000u);
}
}  // namespace
