#include "remote/URemote.h"

#include "common/UText.h"
#include "UVersion.h"

#include <algorithm>
#include <cmath>

namespace {
struct TVerbName {
  const char* Name;
  TKiwoMode Mode;
};
// Few and regular: one word a mode.
const TVerbName ModeVerbs[] = {{"off", kmOff},
                               {"screen", kmKeepScreenOn},
                               {"awake", kmKeepPcAwake},
                               {"saver", kmPowerSaver},
                               {"performance", kmHighPerf}};
const char* const ModeWords[] = {"off", "keep-screen-on", "keep-pc-awake", "power-saver",
                                 "high-performance"};

// A file name as Windows takes one; a label as the list shows it.
constexpr std::size_t MaxNameBytes = 260;
constexpr std::size_t MaxLabelBytes = 400;

TParsedCommand Fail(std::string Error) {
  TParsedCommand parsed;
  parsed.Error = std::move(Error);
  return parsed;
}

}  // namespace

const char* const RemoteShortHelpText =
    "Usage: kiwo VERB [OPTIONS]\n"
    "Kiwo's command line; the tray program is kiwo.exe.\n"
    "\n"
    "  kiwo status                 what holds the PC, and until when\n"
    "  kiwo screen | awake         keep the screen on, or the PC awake\n"
    "  kiwo saver | performance    Power Saver, High Performance\n"
    "  kiwo off                    let the PC sleep again\n"
    "  kiwo settings               open Kiwo's Settings window\n"
    "  kiwo awake --for 2h         ... for a time (or --until 18:30)\n"
    "  kiwo awake -- COMMAND       ... while COMMAND runs here\n"
    "\n"
    "kiwo --help tells every option and exit status.\n";

const char* const RemoteHelpText =
    "Usage: kiwo VERB [OPTIONS]\n"
    "Kiwo's command line; the tray program is kiwo.exe.\n"
    "\n"
    "  kiwo status [--json]           the mode, what ends it, and every hold\n"
    "  kiwo off [--who NAME | --all]  end your hold, NAME's holds, or all\n"
    "  kiwo settings                  open the tray's Settings window\n"
    "  kiwo screen|awake|saver|performance [--for DURATION | --until HH:MM]\n"
    "                                 Keep Screen On, Keep PC Awake, Power Saver,\n"
    "                                 High Performance, until the time is up\n"
    "  kiwo screen|awake --pid N      a hold of its own while process N runs\n"
    "  kiwo screen|awake --while NAME.exe\n"
    "                                 ... while any process of that name runs\n"
    "  kiwo screen|awake -- COMMAND [ARGS...]\n"
    "                                 run COMMAND here, keep awake while it runs,\n"
    "                                 and exit with its exit status\n"
    "  kiwo screen|awake --hold       keep awake here until Ctrl+C\n"
    "  kiwo --version                 the version of Kiwo\n"
    "\n"
    "A hold bound to a process takes --who NAME and --why TEXT, and ends with\n"
    "its process; the PC gets the strongest hold. --config PATH names the\n"
    "settings file a request is meant for. DURATION is like 90m, 2h, 1h30m or\n"
    "45s. COMMAND is found through PATH and PATHEXT as cmd.exe finds it; a .cmd\n"
    "or .bat gets its arguments quoted again for cmd.exe. -- COMMAND and --hold\n"
    "hold the PC from this console: ScreenOffWhenLocked, StopBelowBattery and\n"
    "LidClosedStaysAwake do not apply to them.\n"
    "Exit status: 0 done, 1 refused, 2 usage error, 3 no Kiwo running;\n"
    "with -- COMMAND, the command's own, or 126 could not run, 127 not found.\n";

std::string VersionLine() { return std::string("kiwo ") + KIWO_DISPLAY_VERSION; }

const char* ModeVerb(TKiwoMode Mode) {
  for (const TVerbName& v : ModeVerbs)
    if (v.Mode == Mode) return v.Name;
  return "off";
}

std::optional<TKiwoMode> ModeOfVerb(std::string_view Verb) {
  for (const TVerbName& v : ModeVerbs)
    if (Verb == v.Name) return v.Mode;
  return std::nullopt;
}

const char* ModeStatusWord(TKiwoMode Mode) { return Mode < KiwoModeCount ? ModeWords[Mode] : "off"; }

std::optional<TKiwoMode> ModeOfStatusWord(std::string_view Word) {
  for (unsigned i = 0; i < KiwoModeCount; ++i)
    if (Word == ModeWords[i]) return static_cast<TKiwoMode>(i);
  return std::nullopt;
}

std::optional<std::uint64_t> ParseDuration(std::string_view Text) {
  static const char Units[] = {'h', 'm', 's'};
  static const std::uint64_t Scale[] = {3600, 60, 1};
  std::uint64_t total = 0;
  std::size_t pos = 0;
  int nextUnit = 0;
  if (Text.empty()) return std::nullopt;
  while (pos < Text.size()) {
    std::size_t start = pos;
    while (pos < Text.size() && Text[pos] >= '0' && Text[pos] <= '9') ++pos;
    if (pos == start || pos == Text.size() || pos - start > 6) return std::nullopt;
    std::uint64_t number = std::stoull(std::string(Text.substr(start, pos - start)));
    char unit = Text[pos++];
    int found = -1;
    for (int u = nextUnit; u < 3; ++u) {
      if (Units[u] == unit) found = u;
    }
    if (found < 0) return std::nullopt;
    total += number * Scale[found];
    nextUnit = found + 1;
  }
  if (total == 0) return std::nullopt;
  return total;
}

std::optional<unsigned> ParseClockTime(std::string_view Text) {
  std::size_t colon = Text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || Text.size() - colon != 3)
    return std::nullopt;
  std::string_view hours = Text.substr(0, colon);
  std::string_view minutes = Text.substr(colon + 1);
  if (!AllDigits(hours) || !AllDigits(minutes)) return std::nullopt;
  unsigned h = static_cast<unsigned>(std::stoul(std::string(hours)));
  unsigned m = static_cast<unsigned>(std::stoul(std::string(minutes)));
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

double NextOccurrence(double Now, unsigned MinuteOfDay) {
  double day = std::floor(Now);
  double at = day + MinuteOfDay / 1440.0;
  // The very minute it is now counts as already come: a whole day ahead.
  return at > Now ? at : at + 1.0;
}

namespace {
bool IsHelpWord(const std::string& Arg) { return Arg == "--help" || Arg == "-h" || Arg == "/?" || Arg == "help"; }
}  // namespace

bool IsRemoteWord(const std::string& Arg) {
  if (IsHelpWord(Arg) || Arg == "status" || Arg == "settings" || Arg == "--version" || Arg == "version") return true;
  for (const TVerbName& v : ModeVerbs) {
    if (Arg == v.Name) return true;
  }
  return false;
}

TParsedCommand ParseRemoteCommand(const std::vector<std::string>& Args) {
  TParsedCommand parsed;
  if (Args.empty() || IsHelpWord(Args[0])) {
    parsed.Help = true;
    parsed.FullHelp = !Args.empty();
    return parsed;
  }
  if (Args[0] == "--version" || Args[0] == "version") {
    parsed.Version = true;
    return parsed;
  }
  TRemoteRequest request;
  const std::string& verb = Args[0];
  std::size_t i = 1;
  if (verb == "settings") {
    request.Verb = TRemoteVerb::Settings;
    if (Args.size() > 1) return Fail("kiwo settings: unknown option \"" + Args[1] + "\"");
    parsed.Request = request;
    return parsed;
  }
  if (verb == "status") {
    request.Verb = TRemoteVerb::Status;
    for (; i < Args.size(); ++i) {
      if (Args[i] == "--json")
        request.Json = true;
      else
        return Fail("kiwo status: unknown option \"" + Args[i] + "\"");
    }
    parsed.Request = request;
    return parsed;
  }
  bool known = false;
  for (const TVerbName& v : ModeVerbs) {
    if (verb == v.Name) {
      request.Mode = v.Mode;
      known = true;
    }
  }
  if (!known) return Fail("kiwo: unknown verb \"" + verb + "\" (kiwo --help lists them)");
  request.Verb = TRemoteVerb::SetMode;
  bool keepAwake = IsAwakeMode(request.Mode);
  bool hold = false;
  bool labelled = false;
  // Who and why belong to a program's hold: one bound to a process.
  auto finish = [&](TParsedCommand Done) {
    bool bound = hold || !request.Command.empty() || request.End == TRemoteEnd::Pid ||
                 request.End == TRemoteEnd::While;
    if (request.Mode == kmOff) {
      if (!request.Why.empty()) return Fail("kiwo off: --why goes with a hold, not with off");
      if (request.All && !request.Who.empty()) return Fail("kiwo off: --all or --who, not both");
    } else if (labelled && !bound) {
      return Fail("kiwo " + verb + ": --who and --why go with --pid, --while, --hold or -- COMMAND");
    }
    Done.Request = request;
    Done.Hold = hold;
    return Done;
  };
  for (; i < Args.size(); ++i) {
    const std::string& option = Args[i];
    if (option == "--") {
      if (!keepAwake) return Fail("kiwo " + verb + ": \"--\" runs a command with screen or awake only");
      if (request.End != TRemoteEnd::None || hold)
        return Fail("kiwo " + verb + ": \"--\" ends the mode by itself; no other end with it");
      request.Command.assign(Args.begin() + static_cast<std::ptrdiff_t>(i) + 1, Args.end());
      if (request.Command.empty()) return Fail("kiwo " + verb + ": a command must follow \"--\"");
      parsed.CommandAt = i + 1;
      return finish(parsed);
    }
    if (option == "--hold") {
      if (!keepAwake) return Fail("kiwo " + verb + ": --hold goes with screen or awake only");
      if (request.End != TRemoteEnd::None || hold)
        return Fail("kiwo " + verb + ": --hold ends the mode by itself; nothing else with it");
      hold = true;
      continue;
    }
    if (option == "--all") {
      if (request.Mode != kmOff) return Fail("kiwo " + verb + ": --all goes with off only");
      request.All = true;
      continue;
    }
    if (option == "--who" || option == "--why") {
      if (i + 1 >= Args.size()) return Fail("kiwo " + verb + ": " + option + " needs a value");
      std::string value = CleanLabel(Args[++i]);
      if (value.empty()) return Fail("kiwo " + verb + ": " + option + " needs a value");
      // "you" is the list's name for your own mode: a program's hold named
      // so would hide among yours.
      if (option == "--who" && IsYourName(value))
        return Fail("kiwo " + verb + ": \"" + value + "\" is the name of your own mode; pick another --who");
      (option == "--who" ? request.Who : request.Why) = value;
      labelled = true;
      continue;
    }
    bool isEnd = option == "--for" || option == "--until" || option == "--pid" || option == "--while";
    if (!isEnd) return Fail("kiwo " + verb + ": unknown option \"" + option + "\"");
    if (request.Mode == kmOff) return Fail("kiwo off: takes --all or --who NAME only");
    if (request.End != TRemoteEnd::None || hold)
      return Fail("kiwo " + verb + ": one of --for, --until, --pid, --while, --hold at most");
    if (i + 1 >= Args.size()) return Fail("kiwo " + verb + ": " + option + " needs a value");
    const std::string& value = Args[++i];
    if (option == "--for") {
      std::optional<std::uint64_t> seconds = ParseDuration(value);
      if (!seconds) return Fail("kiwo " + verb + ": bad duration \"" + value + "\" (like 90m, 2h, 1h30m)");
      if (*seconds > MaxRemoteSeconds)
        return Fail("kiwo " + verb + ": duration \"" + value + "\" is too long (under 100 years)");
      request.End = TRemoteEnd::After;
      request.Seconds = *seconds;
    } else if (option == "--until") {
      std::optional<unsigned> minute = ParseClockTime(value);
      if (!minute) return Fail("kiwo " + verb + ": bad time \"" + value + "\" (HH:MM, 24-hour clock)");
      request.End = TRemoteEnd::Until;
      request.MinuteOfDay = *minute;
    } else if (!keepAwake) {
      return Fail("kiwo " + verb + ": " + option + " goes with screen or awake only");
    } else if (option == "--pid") {
      if (!AllDigits(value) || value.size() > 10 || std::stoull(value) == 0 ||
          std::stoull(value) > 0xFFFFFFFFull)
        return Fail("kiwo " + verb + ": bad process id \"" + value + "\"");
      request.End = TRemoteEnd::Pid;
      request.Pid = static_cast<std::uint32_t>(std::stoull(value));
    } else {
      if (value.empty() || value.size() > MaxNameBytes || value.find_first_of("\\/") != std::string::npos)
        return Fail("kiwo " + verb + ": bad process name \"" + value + "\" (like build.exe)");
      request.End = TRemoteEnd::While;
      request.ProcessName = value;
    }
  }
  return finish(parsed);
}

namespace {
std::string TwoDigits(unsigned Value) { return (Value < 10 ? "0" : "") + std::to_string(Value); }

// A hold's end in words: "while build.exe runs (PID 4711)".
namespace {
// "1:29:59 left", "until 18:30 (2:00:00 left)": yours' end, or the one in
// force.
std::string TimeEndText(TRemoteEnd End, std::uint64_t Seconds, unsigned MinuteOfDay) {
  if (End == TRemoteEnd::After) return HoursMinutesSeconds(Seconds) + " left";
  if (End == TRemoteEnd::Until)
    return "until " + std::to_string(MinuteOfDay / 60) + ":" + TwoDigits(MinuteOfDay % 60) + " (" +
           HoursMinutesSeconds(Seconds) + " left)";
  return std::string();
}

std::string TimeEndJson(TRemoteEnd End, std::uint64_t Seconds, unsigned MinuteOfDay) {
  if (End == TRemoteEnd::After) return ",\"ends\":\"duration\",\"secondsLeft\":" + std::to_string(Seconds);
  return ",\"ends\":\"clock\",\"until\":\"" + TwoDigits(MinuteOfDay / 60) + ":" + TwoDigits(MinuteOfDay % 60) +
         "\",\"secondsLeft\":" + std::to_string(Seconds);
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
    return Hold.Label + (Hold.Pid != 0 ? " (PID " + std::to_string(Hold.Pid) + ")" : std::string());
  if (!Hold.ProcessName.empty()) return "while " + Hold.ProcessName + " runs (PID " + std::to_string(Hold.Pid) + ")";
  if (Hold.Pid != 0) return "while process " + std::to_string(Hold.Pid) + " runs";
  return std::string();
}
}  // namespace

namespace {
// Characters that break a line or turn the text around where a list shows
// it: C0 and C1 controls (U+0085 ends a line, U+009B starts a terminal's
// sequence), the line and paragraph separators, and the marks and embeddings
// that change the direction of what follows (U+202E shows "exe.txt" for
// "txt.exe").
// A code point UTF-8 may carry: not a byte that starts no sequence, not a
// surrogate's half.
bool IsCodePoint(char32_t C) { return C <= 0x10FFFF && (C < 0xD800 || C > 0xDFFF); }

bool BreaksALabel(char32_t C) {
  return C < 0x20 || (C >= 0x7F && C <= 0x9F) || C == 0x2028 || C == 0x2029 || C == 0x200E || C == 0x200F ||
         (C >= 0x202A && C <= 0x202E) || (C >= 0x2066 && C <= 0x2069) || C == 0x061C;
}
}  // namespace

bool IsYourName(std::string_view Who) { return SameFileNameText(Who, "you"); }

std::string CleanLabel(std::string_view Text) {
  std::string clean;
  for (std::size_t at = 0; at < Text.size();) {
    char32_t c = NextCodePoint(Text, at);
    // One line that reads as it is written: a label cannot forge another
    // line of the list, nor hide what it is. A byte that is no UTF-8 (a
    // label from a program's own code page) becomes U+FFFD, so that every
    // list and its JSON stay valid UTF-8.
    if (!IsCodePoint(c))
      AppendUtf8(clean, 0xFFFD);
    else
      AppendUtf8(clean, BreaksALabel(c) ? U' ' : c);
  }
  clean = TrimBlanks(clean);
  if (clean.size() > MaxLabelBytes) {
    std::size_t cut = MaxLabelBytes;
    // Never half a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean.resize(cut);
    // A cut after a blank leaves it at the end: cleaned again, the label
    // stays what it is.
    clean = TrimBlanks(clean);
  }
  return clean;
}

std::string JsonString(std::string_view Text) {
  std::string json = "\"";
  for (std::size_t at = 0; at < Text.size();) {
    char32_t c = NextCodePoint(Text, at);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      json += "\\u00" + HexDigits(c, 2);
    } else if (!IsCodePoint(c)) {
      // JSON is UTF-8: a byte that is none (a process name in a program's
      // own code page) is shown as U+FFFD rather than making the whole
      // answer unreadable.
      AppendUtf8(json, 0xFFFD);
    } else {
      AppendUtf8(json, c);
    }
  }
  return json + "\"";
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
  std::string image = Hold.ClientImage.empty() ? std::string() : Hold.ClientImage + ", ";
  return " [asked by " + image + "PID " + std::to_string(Hold.ClientPid) +
         (Hold.ClientVerified ? "]" : ", as it says; Windows did not tell]");
}
}  // namespace

std::string StatusLine(const TRemoteAnswer& Answer, const std::vector<THoldInfo>& Holds) {
  std::string line = ModeWords[Answer.Mode];
  switch (Answer.End) {
    case TRemoteEnd::After:
    case TRemoteEnd::Until:
      line += ", " + TimeEndText(Answer.End, Answer.Value, Answer.MinuteOfDay);
      break;
    case TRemoteEnd::Pid:
    case TRemoteEnd::While:
    case TRemoteEnd::Connection:
      line += ", while process " + std::to_string(Answer.Value) + " runs";
      break;
    case TRemoteEnd::Trigger:
      if (const THoldInfo* trigger = TriggerInForce(Holds)) line += ", " + trigger->Label;
      break;
    case TRemoteEnd::None:
      break;
  }
  // Each hold on a line of its own, the one in force marked.
  for (const THoldInfo& hold : Holds) {
    std::string end = HoldEndText(hold);
    line += std::string("\n") + (hold.InForce ? "* " : "  ") + hold.Who + ": " + ModeWords[hold.Mode];
    if (!end.empty()) line += ", " + end;
    if (!hold.Why.empty()) line += " \xE2\x80\x94 " + hold.Why;
    line += AskerText(hold);
  }
  return line;
}

std::string StatusJson(const TRemoteAnswer& Answer, const std::vector<THoldInfo>& Holds,
                       const std::vector<TPolicy>& Policies) {
  std::string json = std::string("{\"running\":true,\"mode\":\"") + ModeWords[Answer.Mode] + "\"";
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
      json += ",\"ends\":\"trigger\",\"trigger\":" + (trigger ? JsonString(trigger->Who) : std::string("null"));
      break;
    }
    case TRemoteEnd::Pid:
    case TRemoteEnd::Connection:
      json += ",\"ends\":\"pid\",\"pid\":" + std::to_string(Answer.Value);
      break;
    case TRemoteEnd::While:
      json += ",\"ends\":\"process\",\"pid\":" + std::to_string(Answer.Value);
      if (!process.empty()) json += ",\"process\":" + JsonString(process);
      break;
    case TRemoteEnd::None:
      json += ",\"ends\":null";
      break;
  }
  json += ",\"holds\":[";
  for (std::size_t i = 0; i < Holds.size(); ++i) {
    const THoldInfo& hold = Holds[i];
    if (i > 0) json += ",";
    json += "{\"who\":" + JsonString(hold.Who) + ",\"why\":" + JsonString(hold.Why) + ",\"mode\":\"" +
            ModeWords[hold.Mode] + "\",\"inForce\":" + (hold.InForce ? "true" : "false");
    // A trigger's key is its "who", the same in every language; its label
    // is in the user's.
    if (hold.Kind == THoldKind::Trigger) json += ",\"trigger\":true,\"label\":" + JsonString(hold.Label);
    if (hold.Kind == THoldKind::You && hold.End != TRemoteEnd::None) {
      json += TimeEndJson(hold.End, hold.Seconds, hold.MinuteOfDay) + ",\"pid\":null";
    } else if (hold.Kind == THoldKind::Trigger && hold.Pid == 0) {
      json += ",\"ends\":\"trigger\",\"pid\":null";
    } else if (hold.Pid != 0) {
      json += ",\"ends\":\"" + std::string(hold.ProcessName.empty() ? "pid" : "process") +
              "\",\"pid\":" + std::to_string(hold.Pid);
      if (!hold.ProcessName.empty()) json += ",\"process\":" + JsonString(hold.ProcessName);
      if (hold.Connection) json += ",\"connection\":true";
    } else {
      json += ",\"ends\":null,\"pid\":null";
    }
    if (hold.ClientPid != 0)
      json += ",\"client\":{\"pid\":" + std::to_string(hold.ClientPid) + ",\"image\":" + JsonString(hold.ClientImage) +
              ",\"verified\":" + (hold.ClientVerified ? "true" : "false") + "}";
    json += "}";
  }
  json += "],\"policies\":[";
  for (std::size_t i = 0; i < Policies.size(); ++i) {
    const TPolicy& policy = Policies[i];
    if (i > 0) json += ",";
    json += "{\"key\":" + JsonString(policy.Key) + ",\"value\":" + JsonString(policy.Value) + ",\"scope\":\"" +
            (policy.Machine ? "machine" : "user") + "\"}";
  }
  return json + "]}";
}

std::string ScriptInCommandLine(std::string_view Line) {
  auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
  auto ends = [&](std::size_t At) { return At >= Line.size() || Line[At] == '"' || Line[At] == ' ' || Line[At] == '\t'; };
  // The shell's own name comes first: the search starts after it.
  std::size_t from = Line.empty() || Line[0] != '"' ? Line.find_first_of(" \t") : Line.find('"', 1);
  if (from == std::string_view::npos) return std::string();
  for (std::size_t at = from; at + 4 <= Line.size(); ++at) {
    if (Line[at] != '.') continue;
    std::string extension;
    for (std::size_t i = at; i < at + 4; ++i) extension += lower(Line[i]);
    if ((extension != ".bat" && extension != ".cmd" && extension != ".ps1") || !ends(at + 4)) continue;
    // Back to the folder's separator or the quote before the name; a
    // blank ends a name only where no quote opened it.
    std::size_t start = at;
    while (start > from && Line[start - 1] != '\\' && Line[start - 1] != '"') --start;
    std::string name(Line.substr(start, at + 4 - start));
    bool quoted = start > 0 && Line[start - 1] == '"';
    if (!quoted && start > 0 && Line[start - 1] != '\\') {
      std::size_t blank = name.find_last_of(" \t");
      if (blank != std::string::npos) name.erase(0, blank + 1);
    }
    if (!TrimBlanks(name).empty() && name.front() != '.') return name;
  }
  return std::string();
}

std::optional<std::string> RawTailAfterArgument(std::string_view Line, std::size_t Index) {
  std::size_t pos = 0;
  auto blank = [&](std::size_t At) { return At < Line.size() && (Line[At] == ' ' || Line[At] == '\t'); };
  // The program's name: up to the next quote when quoted, else to a blank;
  // backslashes mean nothing in it.
  if (!Line.empty() && Line[0] == '"') {
    std::size_t close = Line.find('"', 1);
    pos = close == std::string_view::npos ? Line.size() : close + 1;
  }
  while (pos < Line.size() && !blank(pos)) ++pos;
  for (std::size_t argument = 1;; ++argument) {
    while (blank(pos)) ++pos;
    if (argument > Index) return std::string(Line.substr(pos));
    if (pos >= Line.size()) return std::nullopt;
    bool quoted = false;
    while (pos < Line.size() && (quoted || !blank(pos))) {
      std::size_t backslashes = 0;
      while (pos < Line.size() && Line[pos] == '\\') {
        ++backslashes;
        ++pos;
      }
      if (pos >= Line.size()) break;
      if (Line[pos] == '"' && backslashes % 2 == 0) {
        // "" inside quotes is one quote character, and the quotes go on.
        if (quoted && pos + 1 < Line.size() && Line[pos + 1] == '"')
          ++pos;
        else
          quoted = !quoted;
        ++pos;
      } else if (backslashes == 0 || Line[pos] == '"') {
        ++pos;
      }
    }
  }
}

namespace {
std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= Text.size()) {
    std::size_t end = Text.find(';', start);
    if (end == std::string::npos) end = Text.size();
    std::string part = TrimBlanks(Text.substr(start, end - start));
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = part.substr(1, part.size() - 2);
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::string ExtensionOf(const std::string& Name) {
  std::size_t slash = Name.find_last_of("\\/:");
  std::size_t dot = Name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return Name.substr(dot);
}
}  // namespace

TResolvedCommand ResolveCommand(const std::string& Name, const std::string& CurrentFolder,
                                const std::string& PathVariable, const std::string& PathExt,
                                bool (*IsFile)(const std::string& Path), bool SearchCurrentFolder) {
  std::vector<std::string> extensions = SplitList(PathExt.empty() ? ".COM;.EXE;.BAT;.CMD" : PathExt);
  std::vector<std::string> folders;
  if (Name.find_first_of("\\/:") != std::string::npos) {
    folders.push_back(std::string());
  } else {
    if (SearchCurrentFolder) folders.push_back(CurrentFolder);
    for (const std::string& folder : SplitList(PathVariable)) folders.push_back(folder);
  }
  bool hasExtension = !ExtensionOf(Name).empty();
  for (std::string folder : folders) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    std::vector<std::string> candidates;
    if (hasExtension) candidates.push_back(folder + Name);
    for (const std::string& extension : extensions) candidates.push_back(folder + Name + extension);
    for (const std::string& candidate : candidates) {
      if (!IsFile(candidate)) continue;
      std::string extension = ExtensionOf(candidate);
      return {candidate, SameTextAscii(extension, ".cmd") || SameTextAscii(extension, ".bat")};
    }
  }
  return {};
}

std::string BatchArgument(const std::string& Argument) {
  // Only what is known to be plain stays unquoted; a trailing backslash is
  // quoted so that "%~1" in the script cannot end in an escaped quote.
  static const std::string_view Plain = "#$*+-./:?@\\_";
  bool quote = Argument.empty() || Argument.back() == '\\';
  for (char c : Argument) {
    auto u = static_cast<unsigned char>(c);
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (u < 0x80 && !alnum && Plain.find(c) == std::string_view::npos) quote = true;
  }
  std::string out = quote ? "\"" : "";
  std::size_t backslashes = 0;
  for (char c : Argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') {
        // Backslashes before a quote doubled, the quote doubled.
        out.append(backslashes, '\\');
        out += '"';
      } else if (c == '%') {
        // "%%cd:~,%" expands to nothing and keeps cmd from reading
        // "%PATH%" (or any %NAME%) in the argument as a variable.
        out += "%%cd:~,";
      }
      backslashes = 0;
    }
    out += c;
  }
  if (quote) {
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

TProcessLine ProcessLineFor(const TResolvedCommand& Command, const std::string& RawTail,
                            const std::vector<std::string>& Arguments, const std::string& CmdExe) {
  if (!Command.Batch) return {Command.Path, RawTail, ""};
  if (Command.Path.find('"') != std::string::npos || Command.Path.empty() || Command.Path.back() == '\\')
    return {"", "", "the batch file's name cannot be quoted for cmd.exe"};
  // /e:on for the "%" guard; /v:off so that "!" means nothing; /d: no
  // AutoRun commands of the registry first. cmd takes off the first and
  // the last quote of what follows /c.
  std::string line = "\"" + CmdExe + "\" /e:on /v:off /d /c \"\"" + Command.Path + "\"";
  for (const std::string& argument : Arguments) {
    // A line break would end the command, and cmd cannot quote it.
    if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return {"", "", "a line break cannot reach a batch file"};
    line += " " + BatchArgument(argument);
  }
  line += "\"";
  // cmd.exe runs no line longer than 8191 characters (each "%" above grew
  // to eight): one cut short would run something else, or nothing.
  std::size_t units = 0;
  for (std::size_t at = 0; at < line.size();) units += NextCodePoint(line, at) >= 0x10000 ? 2 : 1;
  if (units > MaxCmdLineChars)
    return {"", "", "its line for cmd.exe would be " + std::to_string(units) + " characters, over cmd's " +
                        std::to_string(MaxCmdLineChars)};
  return {CmdExe, line, ""};
}
