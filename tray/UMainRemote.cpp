// The tray controller's requests from the command line (kiwo.com, or
// kiwo.exe started again with a verb): through SetMode and the session end,
// as a click, one at a time.
#include <algorithm>

#include "gui/UGuiBackend.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "tray/UMain.h"

std::int64_t TKiwoMain::CopyData(std::uint64_t Tag, const std::string& Bytes) {
  if (Tag != RemoteMagic) return 0;
  std::optional<TRemoteRequest> request = DecodeRemoteRequest(Bytes);
  TRemoteAnswer refused = Answer(false);
  // Anything malformed is refused and changes nothing.
  if (!request) {
    refused.Reason = TRemoteReason::Malformed;
    return EncodeRemoteAnswer(refused);
  }
  // Never one request (or click) inside another: the sender asks again.
  if (FChanging > 0) {
    refused.Reason = TRemoteReason::Busy;
    return EncodeRemoteAnswer(refused);
  }
  TChanging changing(FChanging);
  try {
    return EncodeRemoteAnswer(ApplyRemote(*request));
  } catch (...) {
    // The sender has its answer before the box opens: a modal box inside
    // the request would keep it waiting until it gives up.
    refused = Answer(false);
    refused.Reason = TRemoteReason::FileError;
    Backend().AnswerNow(EncodeRemoteAnswer(refused));
    throw;
  }
}

TRemoteAnswer TKiwoMain::Answer(bool Accepted, TRemoteReason Reason) {
  TRemoteAnswer answer;
  answer.Accepted = Accepted;
  answer.Reason = Reason;
  answer.Mode = FMode;
  // The end told is the one of the hold in force: a program's process, or
  // yours.
  if (const THold* hold = StrongestHold(FYours, FHolds.Items())) {
    answer.End = hold->ProcessName.empty() ? TRemoteEnd::Pid : TRemoteEnd::While;
    answer.Value = hold->Pid;
    return answer;
  }
  switch (FEnd.Kind()) {
    case TEndKind::Duration:
    case TEndKind::ClockTime:
      answer.End = FEnd.Kind() == TEndKind::Duration ? TRemoteEnd::After : TRemoteEnd::Until;
      answer.Value = static_cast<std::uint64_t>(std::max<std::int64_t>(FEnd.SecondsLeft(), 0));
      answer.MinuteOfDay = FEnd.MinuteOfDay();
      break;
    case TEndKind::None:
      break;
  }
  return answer;
}

std::vector<THoldInfo> TKiwoMain::HoldList() const {
  std::vector<THoldInfo> list;
  if (FYours != kmOff) list.push_back({"you", "", FYours, 0, "", FYours == FMode});
  for (const THold& hold : FHolds.Items())
    list.push_back({hold.Who, hold.Why, hold.Mode, hold.Pid, hold.ProcessName, hold.Mode == FMode});
  return list;
}

void TKiwoMain::SendHoldList(const TRemoteRequest& Request) {
  // Before the answer: the asking process reads both once its send returns.
  if (Request.ReplyWindow != 0) Backend().Reply(Request.ReplyWindow, RemoteListMagic, EncodeHoldList(HoldList()));
}

TRemoteAnswer TKiwoMain::ApplyRemote(const TRemoteRequest& Request) {
  // A request meant for another settings file is not this tray's to take.
  if (!Request.Config.empty() && !SamePath(Request.Config, FSettings->IniPath))
    return Answer(false, TRemoteReason::OtherConfig);
  TRemoteAnswer answer;
  if (Request.Verb == TRemoteVerb::Status) {
    ShowHeldMode();
    answer = Answer(true);
  } else if (Request.Mode == kmOff) {
    answer = ApplyOff(Request);
  } else if (Request.End == TRemoteEnd::Pid || Request.End == TRemoteEnd::While) {
    answer = ApplyProgramHold(Request);
  } else {
    // Yours: a refused request leaves yours, and its end, as they were.
    bool ok = SetYours(Request.Mode, false, true) && FYours == Request.Mode;
    if (ok) {
      // The request's end replaces any other; none at all keeps the mode
      // on until it is turned off.
      FEnd.Clear();
      if (Request.End == TRemoteEnd::After) FEnd.AfterSeconds(Request.Seconds);
      if (Request.End == TRemoteEnd::Until) FEnd.AtClockTime(Request.MinuteOfDay);
      FCancelItem->Enabled = FEnd.Active();
      UpdateTicker();
      RefreshTray();
    }
    answer = Answer(ok, ok ? TRemoteReason::None : FRefusal);
  }
  SendHoldList(Request);
  return answer;
}

TRemoteAnswer TKiwoMain::ApplyOff(const TRemoteRequest& Request) {
  // "off" is yours; "off --who NAME" ends NAME's holds; "off --all" ends
  // every hold.
  if (!Request.Who.empty()) {
    FHolds.EndWho(Request.Who);
  } else if (Request.All) {
    FHolds.Clear();
    FYours = kmOff;
  } else {
    FYours = kmOff;
  }
  bool ok = BringWanted(true, [this] { GiveWayToRest(); });
  return Answer(ok && FMode == Wanted(), ok ? TRemoteReason::None : FRefusal);
}

TRemoteAnswer TKiwoMain::ApplyProgramHold(const TRemoteRequest& Request) {
  TChanging changing(FChanging);
  FRefusal = TRemoteReason::None;
  ShowHeldMode();
  // The process first: one that has ended (or never ran) changes nothing.
  THold hold;
  hold.Mode = Request.Mode;
  hold.Why = Request.Why;
  if (Request.End == TRemoteEnd::Pid) {
    hold.Pid = Request.Pid;
    hold.Process = WatchProcess(FPorts.Processes, Request.Pid);
  } else {
    hold.ProcessName = Request.ProcessName;
    hold.Process = WatchProcessNamed(FPorts.Processes, Request.ProcessName, hold.Pid);
  }
  if (!hold.Process) {
    bool denied = Request.End == TRemoteEnd::Pid && FPorts.Processes.MayNotOpen(Request.Pid);
    return Answer(false, denied ? TRemoteReason::AccessDenied : TRemoteReason::NoProcess);
  }
  if (BatteryTooLowFor(Request.Mode)) return Answer(false, TRemoteReason::BatteryLow);
  hold.Who = !Request.Who.empty() ? Request.Who : hold.EndLabel();
  std::string reason = "Kiwo: " + hold.Who + (hold.Why.empty() ? "" : " \xE2\x80\x94 " + hold.Why);
  std::uint64_t serial = FHolds.Add(std::move(hold));
  bool ok = BringWanted(false, [this, serial] { FHolds.Remove(serial); });
  if (ok) {
    // Its outcome is never reported: the execution state holds the PC
    // where power requests are missing.
    auto request = std::make_shared<TUniquePowerRequest>(*FPowerOps);
    request->Reset(FPowerOps->PowerCreateRequestFor(reason));
    if (*request) FPowerOps->PowerSetRequest(request->Get(), PowerRequestSystemRequiredType);
    FHolds.SetRequest(serial, std::move(request));
  }
  UpdateTicker();
  return Answer(ok, ok ? TRemoteReason::None : FRefusal);
}
