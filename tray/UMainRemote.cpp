// The tray controller's requests from the command line (kiwo.com, or
// kiwo.exe started again with a verb): through SetMode and the session end,
// as a click, one at a time.
#include <algorithm>

#include "gui/UGuiBackend.h"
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

TRemoteAnswer TKiwoMain::Answer(bool Accepted) {
  TRemoteAnswer answer;
  answer.Accepted = Accepted;
  answer.Mode = FMode;
  switch (FEnd.Kind()) {
    case TEndKind::Process:
      answer.End = FEnd.ByName() ? TRemoteEnd::While : TRemoteEnd::Pid;
      answer.Value = FEnd.Pid();
      break;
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

TRemoteAnswer TKiwoMain::ApplyRemote(const TRemoteRequest& Request) {
  if (Request.Verb == TRemoteVerb::Status) return Answer(true);
  // The process first: one that has ended (or never ran) changes nothing.
  std::uint32_t pid = Request.Pid;
  TProcessWatch process;
  if (Request.End == TRemoteEnd::Pid) process = WatchProcess(FPorts.Processes, pid);
  if (Request.End == TRemoteEnd::While) process = WatchProcessNamed(FPorts.Processes, Request.ProcessName, pid);
  bool wantsProcess = Request.End == TRemoteEnd::Pid || Request.End == TRemoteEnd::While;
  if (wantsProcess && !process) return Answer(false);
  bool ok = SetMode(Request.Mode, false) && FMode == Request.Mode;
  if (!ok || FMode == kmOff) return Answer(ok);
  // The request's end replaces any other; none at all keeps the mode on
  // until it is turned off.
  FEnd.Clear();
  switch (Request.End) {
    case TRemoteEnd::After:
      FEnd.AfterSeconds(Request.Seconds);
      break;
    case TRemoteEnd::Until:
      FEnd.AtClockTime(Request.MinuteOfDay);
      break;
    case TRemoteEnd::Pid:
    case TRemoteEnd::While: {
      bool byName = Request.End == TRemoteEnd::While;
      FEnd.WhileRuns(std::move(process), pid, byName ? Request.ProcessName : "PID " + std::to_string(pid), byName);
      break;
    }
    case TRemoteEnd::None:
      break;
  }
  FCancelItem->Enabled = FEnd.Active();
  UpdateTicker();
  RefreshTray();
  return Answer(true);
}

