// The grammar of "kiwo VERB [OPTIONS]": verbs, durations, clock times.
#include "remote/URemote.h"

#include "common/UText.h"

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

TParsedCommand Fail(std::initializer_list<std::string_view> Error) {
  TParsedCommand parsed;
  parsed.Error = Concat(Error);
  return parsed;
}
TParsedCommand Fail(std::string_view Error) { return Fail({Error}); }

}  // namespace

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
    std::uint64_t number = DigitsValue(SubText(Text, start, pos - start));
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
  std::string_view hours = SubText(Text, 0, colon);
  std::string_view minutes = SubText(Text, colon + 1);
  if (!AllDigits(hours) || !AllDigits(minutes)) return std::nullopt;
  unsigned h = static_cast<unsigned>(DigitsValue(hours));
  unsigned m = static_cast<unsigned>(DigitsValue(minutes));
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
    if (Args.size() > 1) return Fail({"kiwo settings: unknown option \"", Args[1], "\""});
    parsed.Request = request;
    return parsed;
  }
  if (verb == "status") {
    request.Verb = TRemoteVerb::Status;
    for (; i < Args.size(); ++i) {
      if (Args[i] == "--json")
        request.Json = true;
      else
        return Fail({"kiwo status: unknown option \"", Args[i], "\""});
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
  if (!known) return Fail({"kiwo: unknown verb \"", verb, "\" (kiwo --help lists them)"});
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
      return Fail({"kiwo ", verb, ": --who and --why go with --pid, --while, --hold or -- COMMAND"});
    }
    Done.Request = request;
    Done.Hold = hold;
    return Done;
  };
  for (; i < Args.size(); ++i) {
    const std::string& option = Args[i];
    if (option == "--") {
      if (!keepAwake) return Fail({"kiwo ", verb, ": \"--\" runs a command with screen or awake only"});
      if (request.End != TRemoteEnd::None || hold)
        return Fail({"kiwo ", verb, ": \"--\" ends the mode by itself; no other end with it"});
      request.Command.assign(Args.begin() + static_cast<std::ptrdiff_t>(i) + 1, Args.end());
      if (request.Command.empty()) return Fail({"kiwo ", verb, ": a command must follow \"--\""});
      parsed.CommandAt = i + 1;
      return finish(parsed);
    }
    if (option == "--hold") {
      if (!keepAwake) return Fail({"kiwo ", verb, ": --hold goes with screen or awake only"});
      if (request.End != TRemoteEnd::None || hold)
        return Fail({"kiwo ", verb, ": --hold ends the mode by itself; nothing else with it"});
      hold = true;
      continue;
    }
    if (option == "--all") {
      if (request.Mode != kmOff) return Fail({"kiwo ", verb, ": --all goes with off only"});
      request.All = true;
      continue;
    }
    if (option == "--who" || option == "--why") {
      if (i + 1 >= Args.size()) return Fail({"kiwo ", verb, ": ", option, " needs a value"});
      std::string value = CleanLabel(Args[++i]);
      if (value.empty()) return Fail({"kiwo ", verb, ": ", option, " needs a value"});
      // "you" is the list's name for your own mode: a program's hold named
      // so would hide among yours.
      if (option == "--who" && IsYourName(value))
        return Fail({"kiwo ", verb, ": \"", value, "\" is the name of your own mode; pick another --who"});
      (option == "--who" ? request.Who : request.Why) = value;
      labelled = true;
      continue;
    }
    bool isEnd = option == "--for" || option == "--until" || option == "--pid" || option == "--while";
    if (!isEnd) return Fail({"kiwo ", verb, ": unknown option \"", option, "\""});
    if (request.Mode == kmOff) return Fail("kiwo off: takes --all or --who NAME only");
    if (request.End != TRemoteEnd::None || hold)
      return Fail({"kiwo ", verb, ": one of --for, --until, --pid, --while, --hold at most"});
    if (i + 1 >= Args.size()) return Fail({"kiwo ", verb, ": ", option, " needs a value"});
    const std::string& value = Args[++i];
    if (option == "--for") {
      std::optional<std::uint64_t> seconds = ParseDuration(value);
      if (!seconds) return Fail({"kiwo ", verb, ": bad duration \"", value, "\" (like 90m, 2h, 1h30m)"});
      if (*seconds > MaxRemoteSeconds)
        return Fail({"kiwo ", verb, ": duration \"", value, "\" is too long (under 100 years)"});
      request.End = TRemoteEnd::After;
      request.Seconds = *seconds;
    } else if (option == "--until") {
      std::optional<unsigned> minute = ParseClockTime(value);
      if (!minute) return Fail({"kiwo ", verb, ": bad time \"", value, "\" (HH:MM, 24-hour clock)"});
      request.End = TRemoteEnd::Until;
      request.MinuteOfDay = *minute;
    } else if (!keepAwake) {
      return Fail({"kiwo ", verb, ": ", option, " goes with screen or awake only"});
    } else if (option == "--pid") {
      std::uint64_t pid = AllDigits(value) && value.size() <= 10 ? DigitsValue(value) : 0;
      if (pid == 0 || pid > 0xFFFFFFFFull) return Fail({"kiwo ", verb, ": bad process id \"", value, "\""});
      request.End = TRemoteEnd::Pid;
      request.Pid = static_cast<std::uint32_t>(pid);
    } else {
      if (value.empty() || value.size() > MaxNameBytes || value.find_first_of("\\/") != std::string::npos)
        return Fail({"kiwo ", verb, ": bad process name \"", value, "\" (like build.exe)"});
      request.End = TRemoteEnd::While;
      request.ProcessName = value;
    }
  }
  return finish(parsed);
}

namespace {
// Characters that break a line or turn the text around where a list shows
// it: C0 and C1 controls (U+0085 ends a line, U+009B starts a terminal's
// sequence), the line and paragraph separators, and the marks and embeddings
// that change the direction of what follows (U+202E shows "exe.txt" for
// "txt.exe").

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
