// The tray's requests from the command line: through the holds and the
// session end, as a click, one at a time.
#include "tray/UMainRemote.h"

#include <algorithm>

#include "gui/UGuiBackend.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "tray/UMain.h"

std::int64_t TMainRequests::CopyData(std::uint64_t Tag, const std::string& Bytes) {
  if (Tag != RemoteMagic) return 0;
  std::optional<TRemoteRequest> request = DecodeRemoteRequest(Bytes);
  TRemoteAnswer refused = Answer(false);
  // Anything malformed is refused and changes nothing.
  if (!request) {
    refused.Reason = TRemoteReason::Malformed;
    return EncodeRemoteAnswer(refused);
  }
  // Never one request (or click) inside another: the sender asks again.
  if (FMain.FChanging > 0) {
    refused.Reason = TRemoteReason::Busy;
    return EncodeRemoteAnswer(refused);
  }
  TKiwoMain::TChanging changing(FMain.FChanging);
  try {
    return EncodeRemoteAnswer(Apply(*request));
  } catch (...) {
    // The sender has its answer before the box opens: a modal box inside
    // the request would keep it waiting until it gives up.
    refused = Answer(false);
    refused.Reason = TRemoteReason::FileError;
    FMain.Backend().AnswerNow(EncodeRemoteAnswer(refused));
    throw;
  }
}

TRemoteAnswer TMainRequests::Answer(bool Accepted, TRemoteReason Reason) const {
  TRemoteAnswer answer;
  answer.Accepted = Accepted;
  answer.Reason = Reason;
  answer.Mode = FMain.FMode;
  // The end told is the one of the hold in force: a program's process, or
  // yours.
  if (const THold* hold = StrongestHold(FMain.FYours, FMain.FHolds.Items())) {
    answer.End = hold->ProcessName.empty() ? TRemoteEnd::Pid : TRemoteEnd::While;
    answer.Value = hold->Pid;
    return answer;
  }
  const TSessionEnd& end = FMain.FEnd;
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
  TKiwoMode yours = FMain.FYours;
  TKiwoMode mode = FMain.FMode;
  std::vector<THoldInfo> list;
  if (yours != kmOff) list.push_back({"you", "", yours, 0, "", yours == mode});
  for (const THold& hold : FMain.FHolds.Items())
    list.push_back({hold.Who, hold.Why, hold.Mode, hold.Pid, hold.ProcessName, hold.Mode == mode});
  return list;
}

void TMainRequests::SendHoldList(const TRemoteRequest& Request) {
  // Before the answer: the asking process reads both once its send returns.
  if (Request.ReplyWindow == 0) return;
  FMain.Backend().Reply(Request.ReplyWindow, RemoteListMagic, EncodeHoldList(HoldList()));
  if (Request.Verb == TRemoteVerb::Status)
    FMain.Backend().Reply(Request.ReplyWindow, RemotePolicyMagic,
                          EncodePolicyList(FMain.FOptions.Policies().InForce));
}

TRemoteAnswer TMainRequests::Apply(const TRemoteRequest& Request) {
  // The organization turned the command line off: every request, status
  // too, whether sent or given to kiwo.exe's own start, is refused and says
  // why, and nothing of the tray's state goes out.
  if (!FMain.FOptions.Policies().CommandLineAllowed()) return Answer(false, TRemoteReason::CommandLineOff);
  // A request meant for another settings file is not this tray's to take.
  if (!Request.Config.empty() && !SamePath(Request.Config, FMain.Settings().IniPath))
    return Answer(false, TRemoteReason::OtherConfig);
  TRemoteAnswer answer;
  if (Request.Verb == TRemoteVerb::Status) {
    FMain.ShowHeldMode();
    answer = Answer(true);
  } else if (Request.Mode == kmOff) {
    answer = ApplyOff(Request);
  } else if (Request.End == TRemoteEnd::Pid || Request.End == TRemoteEnd::While) {
    answer = ApplyProgramHold(Request);
  } else {
    answer = ApplyYours(Request);
  }
  SendHoldList(Request);
  return answer;
}

TRemoteAnswer TMainRequests::ApplyYours(const TRemoteRequest& Request) {
  // A refused request leaves yours, and its end, as they were.
  bool ok = FMain.SetYours(Request.Mode, false, true) && FMain.FYours == Request.Mode;
  if (ok) {
    // The request's end replaces any other; none at all keeps the mode on
    // until it is turned off.
    TSessionEnd& end = FMain.FEnd;
    end.Clear();
    if (Request.End == TRemoteEnd::After) end.AfterSeconds(Request.Seconds);
    if (Request.End == TRemoteEnd::Until) end.AtClockTime(Request.MinuteOfDay);
    FMain.FMenu.ShowSessionEnd(end.Active());
    FMain.UpdateTicker();
    FMain.RefreshTray();
  }
  return Answer(ok, ok ? TRemoteReason::None : FMain.FRefusal);
}

TRemoteAnswer TMainRequests::ApplyOff(const TRemoteRequest& Request) {
  // "off" is yours; "off --who NAME" ends NAME's holds; "off --all" ends
  // every hold.
  if (!Request.Who.empty()) {
    FMain.FHolds.EndWho(Request.Who);
  } else if (Request.All) {
    FMain.FTriggers.PauseHeld();
    FMain.FHolds.Clear();
    FMain.FYours = kmOff;
  } else {
    FMain.FYours = kmOff;
  }
  bool ok = FMain.BringWanted(true, [this] { FMain.GiveWayToRest(); });
  // "--who" and "--all" did what they were asked once those holds ended: a
  // plan mode of yours that came into force behind them and was refused
  // falls back as any refused mode does, and is no refusal of this request.
  if (!Request.Who.empty() || Request.All) return Answer(true);
  return Answer(ok && FMain.FMode == FMain.Wanted(), ok ? TRemoteReason::None : FMain.FRefusal);
}

TRemoteAnswer TMainRequests::ApplyProgramHold(const TRemoteRequest& Request) {
  TKiwoMain::TChanging changing(FMain.FChanging);
  FMain.FRefusal = TRemoteReason::None;
  FMain.FTriggers.Resume();
  FMain.ShowHeldMode();
  const TTrayPorts& ports = FMain.Ports();
  // The process first: one that has ended (or never ran) changes nothing.
  THold hold;
  hold.Mode = Request.Mode;
  hold.Why = Request.Why;
  if (Request.End == TRemoteEnd::Pid) {
    hold.Pid = Request.Pid;
    hold.Process = WatchProcess(ports.Processes, Request.Pid);
  } else {
    hold.ProcessName = Request.ProcessName;
    hold.Process = WatchProcessNamed(ports.Processes, Request.ProcessName, hold.Pid);
  }
  if (!hold.Process) {
    bool denied = Request.End == TRemoteEnd::Pid && ports.Processes.MayNotOpen(Request.Pid);
    return Answer(false, denied ? TRemoteReason::AccessDenied : TRemoteReason::NoProcess);
  }
  if (FMain.BatteryTooLowFor(Request.Mode)) return Answer(false, TRemoteReason::BatteryLow);
  hold.Who = !Request.Who.empty() ? Request.Who : hold.EndLabel();
  std::string reason = "Kiwo: " + hold.Who + (hold.Why.empty() ? "" : " \xE2\x80\x94 " + hold.Why);
  THolds& holds = FMain.FHolds;
  std::uint64_t serial = holds.Add(std::move(hold));
  bool ok = FMain.BringWanted(false, [&holds, serial] { holds.Remove(serial); });
  if (ok) {
    // Its outcome is never reported: the execution state holds the PC
    // where power requests are missing.
    IPowerOps& ops = *FMain.FPowerOps;
    auto request = std::make_shared<TUniquePowerRequest>(ops);
    request->Reset(ops.PowerCreateRequestFor(reason));
    if (*request) ops.PowerSetRequest(request->Get(), PowerRequestSystemRequiredType);
    holds.SetRequest(serial, std::move(request));
  }
  FMain.UpdateTicker();
  return Answer(ok, ok ? TRemoteReason::None : FMain.FRefusal);
}
