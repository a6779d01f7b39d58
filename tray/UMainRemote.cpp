// The tray's requests from the command line: through the holds and the
// session end, as a click, one at a time.
#include "tray/UMainRemote.h"

#include <algorithm>

#include "gui/UGuiBackend.h"
#include "remote/UChannel.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"

void TMainRequests::Opened(std::uint64_t Connection, const TChannelPeer& Peer) {
  // The pipe's name is this session's, but its security lets the user in
  // from any of theirs: a program of another session is not this
  // desktop's, and is refused before it says anything.
  if (Peer.OtherSession) {
    FForm.Backend().ChannelClose(Connection);
    return;
  }
  FPeers[Connection] = Peer;
}

void TMainRequests::Closed(std::uint64_t Connection) {
  FPeers.erase(Connection);
  // The program let go, ended or was killed: its hold ends now.
  FArbiter.EndConnection(Connection);
}

void TMainRequests::LetGo(std::uint64_t Connection, const std::string& By) {
  FForm.Backend().ChannelSend(Connection, EncodeLetGo(By));
}

void TMainRequests::SendAnswer(std::uint64_t Connection, const TRemoteAnswer& Reply, bool WithPolicies) {
  // Nothing of the tray's state goes to a client the organization's policy
  // turned away, nor to one asking for another settings file.
  bool closed = Reply.Reason == TRemoteReason::CommandLineOff || Reply.Reason == TRemoteReason::OtherConfig;
  std::vector<THoldInfo> holds = closed ? std::vector<THoldInfo>{} : HoldList();
  std::vector<TPolicy> policies = WithPolicies && !closed ? FOptions.Policies().InForce : std::vector<TPolicy>{};
  FForm.Backend().ChannelSend(Connection, EncodeAnswer(Reply, holds, policies));
}

void TMainRequests::Message(std::uint64_t Connection, const std::string& Bytes) {
  if (FPeers.count(Connection) == 0) return;
  std::optional<TRemoteRequest> request = DecodeRequest(Bytes);
  // Anything malformed is refused and changes nothing.
  if (!request) {
    SendAnswer(Connection, Answer(false, TRemoteReason::Malformed), false);
    return;
  }
  // Never one request (or click) inside another: the sender asks again.
  if (FArbiter.Busy()) {
    SendAnswer(Connection, Answer(false, TRemoteReason::Busy), false);
    return;
  }
  auto changing = FArbiter.ChangeUnderWay();
  TRemoteAnswer answer;
  try {
    answer = Apply(*request, Connection);
  } catch (...) {
    // The sender has its answer before the box opens: a modal box inside
    // the request would keep it waiting until it gives up.
    SendAnswer(Connection, Answer(false, TRemoteReason::FileError), false);
    throw;
  }
  SendAnswer(Connection, answer, request->Verb == TRemoteVerb::Status);
}

TRemoteAnswer TMainRequests::Answer(bool Accepted, TRemoteReason Reason) const {
  TRemoteAnswer answer;
  answer.Accepted = Accepted;
  answer.Reason = Reason;
  answer.Mode = FArbiter.Mode();
  // The end told is the one of the hold in force: a program's process, or
  // yours.
  if (const THold* hold = FArbiter.InForce()) {
    // A trigger holds for its condition; only a running-trigger's has a
    // process to name.
    if (hold->Owner == THoldOwner::Trigger && hold->Pid == 0)
      answer.End = TRemoteEnd::Trigger;
    else
      answer.End = hold->ProcessName.empty() ? TRemoteEnd::Pid : TRemoteEnd::While;
    answer.Value = hold->Pid;
    return answer;
  }
  const TTimerEnd& end = FArbiter.TimerEnd();
  switch (end.Kind()) {
    case TEndKind::Duration:
    case TEndKind::ClockTime:
      answer.End = end.Kind() == TEndKind::Duration ? TRemoteEnd::After : TRemoteEnd::Until;
      answer.Value = static_cast<std::uint64_t>(std::max<std::int64_t>(end.SecondsLeft(), 0));
      answer.MinuteOfDay = end.MinuteOfDay();
      break;
    case TEndKind::None:
      break;
  }
  return answer;
}

std::vector<THoldInfo> TMainRequests::HoldList() const {
  TKiwoMode yours = FArbiter.Yours();
  TKiwoMode mode = FArbiter.Mode();
  std::vector<THoldInfo> list;
  if (yours != kmOff) {
    // Yours with its own end, whichever hold is in force.
    THoldInfo you;
    you.Who = "you";
    you.Mode = yours;
    you.InForce = yours == mode;
    you.Kind = THoldKind::You;
    const TTimerEnd& end = FArbiter.TimerEnd();
    if (end.Active()) {
      you.End = end.Kind() == TEndKind::Duration ? TRemoteEnd::After : TRemoteEnd::Until;
      you.Seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(end.SecondsLeft(), 0));
      if (you.End == TRemoteEnd::Until) you.MinuteOfDay = end.MinuteOfDay();
    }
    list.push_back(std::move(you));
  }
  for (const THold& hold : FArbiter.Holds().Items()) {
    THoldInfo info;
    info.Who = hold.Who;
    info.Why = hold.Why;
    info.Mode = hold.Mode;
    info.Pid = hold.Pid;
    info.ProcessName = hold.ProcessName;
    info.InForce = hold.Mode == mode;
    info.Connection = hold.Connection != 0;
    info.ClientPid = hold.ClientPid;
    info.ClientImage = hold.ClientImage;
    info.ClientVerified = hold.ClientVerified;
    if (hold.ExpiresAt != 0) {
      std::uint64_t now = FPorts.Clock.GetTickCount64();
      info.LimitSeconds = hold.ExpiresAt > now ? (hold.ExpiresAt - now + 999) / 1000 : 0;
    }
    if (hold.Owner == THoldOwner::Trigger) {
      // The key to script against, the words to read.
      info.Kind = THoldKind::Trigger;
      info.Who = hold.Why;
      info.Why.clear();
      info.Label = hold.Who;
    }
    list.push_back(std::move(info));
  }
  return list;
}

TRemoteAnswer TMainRequests::Apply(const TRemoteRequest& Request, std::uint64_t Connection) {
  // The organization turned the command line off: every request, status
  // too, whether sent or given to kiwo.exe's own start, is refused and says
  // why, and nothing of the tray's state goes out.
  if (!FOptions.Policies().CommandLineAllowed()) return Answer(false, TRemoteReason::CommandLineOff);
  // A request meant for another settings file is not this tray's to take.
  // Compared as text: the path is the sender's, and may name a pipe, a
  // device or a share that Kiwo must not open to find out.
  if (!Request.Config.empty() && !SamePathText(Request.Config, FSettings.IniPath))
    return Answer(false, TRemoteReason::OtherConfig);
  TRemoteAnswer answer;
  if (Request.Verb == TRemoteVerb::Status) {
    FArbiter.Look();
    answer = Answer(true);
  } else if (Request.Verb == TRemoteVerb::Settings) {
    FArbiter.Look();
    answer = Answer(true);
    if (OnOpenSettings) OnOpenSettings();
  } else if (Request.Mode == kmOff) {
    answer = ApplyOff(Request);
  } else if (Request.End == TRemoteEnd::Pid || Request.End == TRemoteEnd::While ||
             Request.End == TRemoteEnd::Connection) {
    answer = ApplyProgramHold(Request, Connection);
  } else {
    answer = ApplyYours(Request);
  }
  return answer;
}

TRemoteAnswer TMainRequests::ApplyYours(const TRemoteRequest& Request) {
  // A refused request leaves yours, and its end, as they were.
  bool ok = FArbiter.AskYours(Request.Mode, false, true) && FArbiter.Yours() == Request.Mode;
  if (ok) {
    // The request's end replaces any other; none at all keeps the mode on
    // until it is turned off.
    if (Request.End == TRemoteEnd::After)
      FArbiter.EndYoursAfterSeconds(Request.Seconds);
    else if (Request.End == TRemoteEnd::Until)
      FArbiter.EndYoursAtClockTime(Request.MinuteOfDay);
    else
      FArbiter.ClearTimer();
  }
  return Answer(ok, ok ? TRemoteReason::None : FArbiter.Refusal());
}

TRemoteAnswer TMainRequests::ApplyOff(const TRemoteRequest& Request) {
  // "off" is yours; "off --who NAME" ends NAME's holds; "off --all" ends
  // every hold. "--who" and "--all" did what they were asked once those
  // holds ended: a plan mode of yours that came into force behind them and
  // was refused falls back as any refused mode does, and is no refusal of
  // this request.
  if (!Request.Who.empty()) {
    // A name no hold has (a typo) is no success.
    if (FArbiter.EndWho(Request.Who) == 0) return Answer(false, TRemoteReason::NoSuchHold);
    return Answer(true);
  }
  if (Request.All) {
    FArbiter.EndAll(true, "off --all");
    return Answer(true);
  }
  bool ok = FArbiter.EndYours();
  return Answer(ok && FArbiter.Settled(), ok ? TRemoteReason::None : FArbiter.Refusal());
}

TRemoteAnswer TMainRequests::ApplyProgramHold(const TRemoteRequest& Request, std::uint64_t Connection) {
  THold hold;
  hold.Mode = Request.Mode;
  hold.Why = Request.Why;
  auto peer = FPeers.find(Connection);
  if (peer != FPeers.end()) {
    // Who asked, as Windows tells it: a program chooses its --who, not
    // this. Where Windows does not tell (Wine), the PID the asker gives
    // stands in, and is shown as its word only.
    hold.ClientVerified = peer->second.Pid != 0;
    hold.ClientPid = hold.ClientVerified ? peer->second.Pid : Request.Pid;
    hold.ClientImage = hold.ClientVerified ? peer->second.Image : std::string();
  }
  if (Request.End == TRemoteEnd::Connection) {
    // One connection, one hold: it lasts as long as the connection, and
    // its process is the asker's.
    bool holds = std::any_of(FArbiter.Holds().Items().begin(), FArbiter.Holds().Items().end(),
                             [Connection](const THold& h) { return h.Connection == Connection; });
    if (Connection == 0 || holds) return Answer(false, TRemoteReason::Malformed);
    hold.Connection = Connection;
    hold.Pid = hold.ClientPid;
    hold.Who = !Request.Who.empty() ? Request.Who
               : !hold.ClientImage.empty() ? hold.ClientImage
                                           : "PID " + std::to_string(hold.Pid);
    bool ok = FArbiter.AskProgram(std::move(hold));
    return Answer(ok, ok ? TRemoteReason::None : FArbiter.Refusal());
  }
  if (Request.End == TRemoteEnd::Pid) {
    hold.Pid = Request.Pid;
    hold.Process = WatchProcess(FPorts.Processes, Request.Pid);
  } else {
    hold.ProcessName = Request.ProcessName;
    hold.Process = WatchProcessNamed(FPorts.Processes, Request.ProcessName, hold.Pid);
  }
  hold.Who = !Request.Who.empty() ? Request.Who : hold.EndLabel();
  bool ok = FArbiter.AskProgram(std::move(hold));
  return Answer(ok, ok ? TRemoteReason::None : FArbiter.Refusal());
}
