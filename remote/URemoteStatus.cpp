// What "kiwo status" prints, as text and as JSON, and the words for a
// refusal.
#include "remote/URemoteStatus.h"

#include "common/UText.h"

namespace {
std::string TwoDigits(unsigned Value) { return (Value < 10 ? "0" : "") + std::to_string(Value); }

// A hold's end in words: "while build.exe runs (PID 4711)".
namespace {
// "1:29:59 left", "until 18:30 (2:00:00 left)": yours' end, or the one in
// force.
std::string TimeEndText(TRemoteEnd End, std::uint64_t Seconds, unsigned MinuteOfDay) {
  if (End == TRemoteEnd::After) return Concat({HoursMinutesSeconds(Seconds), " left"});
  if (End == TRemoteEnd::Until)
    return Concat({"until ", std::to_string(MinuteOfDay / 60), ":", TwoDigits(MinuteOfDay % 60), " (",
                   HoursMinutesSeconds(Seconds), " left)"});
  return std::string();
}

std::string TimeEndJson(TRemoteEnd End, std::uint64_t Seconds, unsigned MinuteOfDay) {
  if (End == TRemoteEnd::After) return Concat({",\"ends\":\"duration\",\"secondsLeft\":", std::to_string(Seconds)});
  return Concat({",\"ends\":\"clock\",\"until\":\"", TwoDigits(MinuteOfDay / 60), ":", TwoDigits(MinuteOfDay % 60),
                 "\",\"secondsLeft\":", std::to_string(Seconds)});
}

// The trigger whose hold is in force, for the top line.
const THoldInfo* TriggerInForce(const std::vector<THoldInfo>& Holds) {
  for (const THoldInfo& hold : Holds)
    if (hold.InForce && hold.Kind == THoldKind::Trigger) return &hold;
  return nullptr;
}
}  // namespace

std::string HoldEndText(const THoldInfo& Hold) {
  if (Hold.Kind == THoldKind::You) return TimeEndText(Hold.End, Hold.Seconds, Hold.MinuteOfDay);
  // A trigger says what holds in the user's words: "while obs64.exe runs".
  if (Hold.Kind == THoldKind::Trigger)
    return Hold.Pid != 0 ? Concat({Hold.Label, " (PID ", std::to_string(Hold.Pid), ")"}) : Hold.Label;
  // Under the organization's limit: the end that applies at most.
  std::string limit =
      Hold.LimitSeconds != 0 ? Concat({", at most ", TimeEndText(TRemoteEnd::After, Hold.LimitSeconds, 0)}) : "";
  if (!Hold.ProcessName.empty())
    return Concat({"while ", Hold.ProcessName, " runs (PID ", std::to_string(Hold.Pid), ")", limit});
  if (Hold.Pid != 0) return Concat({"while process ", std::to_string(Hold.Pid), " runs", limit});
  return limit.empty() ? std::string() : SubText(limit, 2);
}
}  // namespace

std::string JsonString(std::string_view Text) {
  std::string json = "\"";
  for (std::size_t at = 0; at < Text.size();) {
    char32_t c = NextCodePoint(Text, at);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      Append(json, {"\\u00", HexDigits(c, 2)});
    } else if (!IsCodePoint(c)) {
      // JSON is UTF-8: a byte that is none (a process name in a program's
      // own code page) is shown as U+FFFD rather than making the whole
      // answer unreadable.
      AppendUtf8(json, 0xFFFD);
    } else {
      AppendUtf8(json, c);
    }
  }
  json += '"';
  return json;
}

std::string ReasonText(TRemoteReason Reason) {
  switch (Reason) {
    case TRemoteReason::None:
    case TRemoteReason::Malformed:
      return std::string();
    case TRemoteReason::Busy:
      return "Kiwo stayed busy with other requests";
    case TRemoteReason::FileError:
      return "Kiwo could not use its settings file (Kiwo shows why)";
    case TRemoteReason::OtherConfig:
      return "the Kiwo that runs uses another settings file; end it first, or leave --config out";
    case TRemoteReason::NoProcess:
      return "the process ended before Kiwo could watch it";
    case TRemoteReason::AccessDenied:
      return "Windows does not let Kiwo watch that process (it runs as another user or as administrator)";
    case TRemoteReason::BatteryLow:
      return "the battery is below the level set in StopBelowBattery";
    case TRemoteReason::PlanUnavailable:
      return "Windows refused that power plan or power mode (this PC may not have it)";
    case TRemoteReason::ModeFailed:
      return "Windows refused to keep the PC awake";
    case TRemoteReason::PlanModesOff:
      return "your organization does not allow Power Saver and High Performance here (policy DisablePlanModes)";
    case TRemoteReason::CommandLineOff:
      return "your organization has turned off Kiwo's command line (policy AllowCommandLine)";
    case TRemoteReason::NoSuchHold:
      return "no hold by that name";
    case TRemoteReason::ModeNotAllowed:
      return "your organization does not allow that mode here (policy AllowedModes)";
    case TRemoteReason::TooManyHolds:
      return "programs hold the PC " + std::to_string(MaxProgramHolds) +
             " times already, the most Kiwo keeps; end one first";
  }
  return std::string();
}

int ExitStatusFor(const TRemoteAnswer& Answer) {
  if (Answer.Accepted) return RemoteDone;
  // The process the request named is gone: as if it had never run.
  if (Answer.Reason == TRemoteReason::NoProcess || Answer.Reason == TRemoteReason::Malformed) return RemoteUsage;
  return RemoteRefused;
}

namespace {
// The process that asked, as Windows tells it: " [asked by build.exe,
// PID 4711]"; a program cannot choose it as it chooses its --who.
std::string AskerText(const THoldInfo& Hold) {
  if (Hold.ClientPid == 0) return std::string();
  return Concat({" [asked by ", Hold.ClientImage, Hold.ClientImage.empty() ? "" : ", ", "PID ",
                 std::to_string(Hold.ClientPid), Hold.ClientVerified ? "]" : ", as it says; Windows did not tell]"});
}
}  // namespace

std::string StatusLine(const TRemoteAnswer& Answer, const std::vector<THoldInfo>& Holds) {
  std::string line = ModeStatusWord(Answer.Mode);
  switch (Answer.End) {
    case TRemoteEnd::After:
    case TRemoteEnd::Until:
      Append(line, {", ", TimeEndText(Answer.End, Answer.Value, Answer.MinuteOfDay)});
      break;
    case TRemoteEnd::Pid:
    case TRemoteEnd::While:
    case TRemoteEnd::Connection:
      Append(line, {", while process ", std::to_string(Answer.Value), " runs"});
      break;
    case TRemoteEnd::Trigger:
      if (const THoldInfo* trigger = TriggerInForce(Holds)) Append(line, {", ", trigger->Label});
      break;
    case TRemoteEnd::None:
      break;
  }
  // Each hold on a line of its own, the one in force marked.
  for (const THoldInfo& hold : Holds) {
    std::string end = HoldEndText(hold);
    Append(line, {"\n", hold.InForce ? "* " : "  ", hold.Who, ": ", ModeStatusWord(hold.Mode)});
    if (!end.empty()) Append(line, {", ", end});
    if (!hold.Why.empty()) Append(line, {" \xE2\x80\x94 ", hold.Why});
    line += AskerText(hold);
  }
  return line;
}

std::string StatusJson(const TRemoteAnswer& Answer, const std::vector<THoldInfo>& Holds,
                       const std::vector<TPolicy>& Policies) {
  std::string json = Concat({"{\"running\":true,\"mode\":\"", ModeStatusWord(Answer.Mode), "\""});
  // The name of the process a --while follows, from a hold in force on
  // that process that has one (another on it may be a --pid's).
  std::string process;
  for (const THoldInfo& hold : Holds) {
    if (hold.InForce && hold.Pid == Answer.Value && process.empty()) process = hold.ProcessName;
  }
  switch (Answer.End) {
    case TRemoteEnd::After:
    case TRemoteEnd::Until:
      json += TimeEndJson(Answer.End, Answer.Value, Answer.MinuteOfDay);
      break;
    case TRemoteEnd::Trigger: {
      const THoldInfo* trigger = TriggerInForce(Holds);
      Append(json, {",\"ends\":\"trigger\",\"trigger\":", trigger ? JsonString(trigger->Who) : std::string("null")});
      break;
    }
    case TRemoteEnd::Pid:
    case TRemoteEnd::Connection:
      Append(json, {",\"ends\":\"pid\",\"pid\":", std::to_string(Answer.Value)});
      break;
    case TRemoteEnd::While:
      Append(json, {",\"ends\":\"process\",\"pid\":", std::to_string(Answer.Value)});
      if (!process.empty()) Append(json, {",\"process\":", JsonString(process)});
      break;
    case TRemoteEnd::None:
      json += ",\"ends\":null";
      break;
  }
  json += ",\"holds\":[";
  for (std::size_t i = 0; i < Holds.size(); ++i) {
    const THoldInfo& hold = Holds[i];
    if (i > 0) json += ",";
    Append(json, {"{\"who\":", JsonString(hold.Who), ",\"why\":", JsonString(hold.Why), ",\"mode\":\"",
                  ModeStatusWord(hold.Mode), "\",\"inForce\":", hold.InForce ? "true" : "false"});
    // A trigger's key is its "who", the same in every language; its label
    // is in the user's.
    if (hold.Kind == THoldKind::Trigger) Append(json, {",\"trigger\":true,\"label\":", JsonString(hold.Label)});
    if (hold.Kind == THoldKind::You && hold.End != TRemoteEnd::None) {
      Append(json, {TimeEndJson(hold.End, hold.Seconds, hold.MinuteOfDay), ",\"pid\":null"});
    } else if (hold.Kind == THoldKind::Trigger && hold.Pid == 0) {
      json += ",\"ends\":\"trigger\",\"pid\":null";
    } else if (hold.Pid != 0) {
      Append(json, {",\"ends\":\"", hold.ProcessName.empty() ? "pid" : "process", "\",\"pid\":",
                    std::to_string(hold.Pid)});
      if (!hold.ProcessName.empty()) Append(json, {",\"process\":", JsonString(hold.ProcessName)});
      if (hold.Connection) json += ",\"connection\":true";
      if (hold.LimitSeconds != 0) Append(json, {",\"limitSecondsLeft\":", std::to_string(hold.LimitSeconds)});
    } else {
      json += ",\"ends\":null,\"pid\":null";
    }
    if (hold.ClientPid != 0)
      Append(json, {",\"client\":{\"pid\":", std::to_string(hold.ClientPid), ",\"image\":", JsonString(hold.ClientImage),
                    ",\"verified\":", hold.ClientVerified ? "true" : "false", "}"});
    json += "}";
  }
  json += "],\"policies\":[";
  for (std::size_t i = 0; i < Policies.size(); ++i) {
    const TPolicy& policy = Policies[i];
    if (i > 0) json += ",";
    Append(json, {"{\"key\":", JsonString(policy.Key), ",\"value\":", JsonString(policy.Value), ",\"scope\":\"",
                  policy.Machine ? "machine" : "user", "\"}"});
  }
  json += "]}";
  return json;
}
