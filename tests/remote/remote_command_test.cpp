// The command line of kiwo.com and kiwo.exe: one table of command lines with
// what each asks for or the exact one-line error, the arithmetic of its
// durations and clock times, the message the running instance receives and
// its answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/UChannel.h"
#include "remote/URemote.h"
#include "remote/URemoteCommand.h"
#include "remote/URemoteHelp.h"
#include "remote/URemoteStatus.h"
#include "common/UText.h"
#include "strings/UStrings.h"

namespace {
TRemoteRequest Mode(TKiwoMode M, TRemoteEnd End = TRemoteEnd::None) {
  TRemoteRequest r;
  r.Verb = TRemoteVerb::SetMode;
  r.Mode = M;
  r.End = End;
  return r;
}

TEST(RemoteGrammarTest, CommandLinesAndWhatTheyAskFor) {
  TRemoteRequest status;
  TRemoteRequest json;
  json.Json = true;
  TRemoteRequest forNinety = Mode(kmKeepPcAwake, TRemoteEnd::After);
  forNinety.Seconds = 5400;
  TRemoteRequest until = Mode(kmHighPerf, TRemoteEnd::Until);
  until.MinuteOfDay = 18 * 60 + 30;
  TRemoteRequest pid = Mode(kmKeepScreenOn, TRemoteEnd::Pid);
  pid.Pid = 4711;
  TRemoteRequest whileName = Mode(kmKeepPcAwake, TRemoteEnd::While);
  whileName.ProcessName = "build.exe";
  TRemoteRequest command = Mode(kmKeepPcAwake);
  command.Command = {"make", "-j", "--", "all"};
  TRemoteRequest labelled = pid;
  labelled.Who = "backup";
  labelled.Why = "nightly copy";
  TRemoteRequest offAll = Mode(kmOff);
  offAll.All = true;
  TRemoteRequest offWho = Mode(kmOff);
  offWho.Who = "backup";
  TRemoteRequest labelledCommand = command;
  labelledCommand.Who = "make";
  struct TCase {
    std::vector<std::string> Args;
    TRemoteRequest Expected;
  } good[] = {
      {{"status"}, status},
      {{"status", "--json"}, json},
      {{"off"}, Mode(kmOff)},
      {{"screen"}, Mode(kmKeepScreenOn)},
      {{"saver"}, Mode(kmPowerSaver)},
      {{"awake", "--for", "90m"}, forNinety},
      {{"awake", "--for", "1h30m"}, forNinety},
      {{"performance", "--until", "18:30"}, until},
      {{"screen", "--pid", "4711"}, pid},
      {{"awake", "--while", "build.exe"}, whileName},
      {{"awake", "--", "make", "-j", "--", "all"}, command},
      {{"screen", "--who", "backup", "--pid", "4711", "--why", " nightly copy "}, labelled},
      {{"awake", "--who", "make", "--", "make", "-j", "--", "all"}, labelledCommand},
      {{"off", "--all"}, offAll},
      {{"off", "--who", "backup"}, offWho},
  };
  for (const TCase& c : good) {
    SCOPED_TRACE(c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : ""));
    TParsedCommand parsed = ParseRemoteCommand(c.Args);
    EXPECT_EQ(parsed.Error, "");
    ASSERT_TRUE(parsed.Request);
    EXPECT_EQ(*parsed.Request, c.Expected);
  }

  struct TBad {
    std::vector<std::string> Args;
    const char* Error;
  } bad[] = {
      {{"sleep"}, "kiwo: unknown verb \"sleep\" (kiwo --help lists them)"},
      {{"awake", "--for", "90"}, "kiwo awake: bad duration \"90\" (like 90m, 2h, 1h30m)"},
      {{"awake", "--for", "0m"}, "kiwo awake: bad duration \"0m\" (like 90m, 2h, 1h30m)"},
      {{"awake", "--for", "30m1h"}, "kiwo awake: bad duration \"30m1h\" (like 90m, 2h, 1h30m)"},
      {{"awake", "--for", "2h", "--until", "18:00"}, "kiwo awake: one of --for, --until, --pid, --while, --hold at most"},
      {{"awake", "--until", "24:00"}, "kiwo awake: bad time \"24:00\" (HH:MM, 24-hour clock)"},
      {{"awake", "--until", "7:5"}, "kiwo awake: bad time \"7:5\" (HH:MM, 24-hour clock)"},
      {{"awake", "--for"}, "kiwo awake: --for needs a value"},
      {{"awake", "--pid", "abc"}, "kiwo awake: bad process id \"abc\""},
      {{"awake", "--pid", "0"}, "kiwo awake: bad process id \"0\""},
      {{"awake", "--pid", "4294967296"}, "kiwo awake: bad process id \"4294967296\""},
      {{"awake", "--pid", "99999999999999999999"}, "kiwo awake: bad process id \"99999999999999999999\""},
      {{"saver", "--pid", "12"}, "kiwo saver: --pid goes with screen or awake only"},
      {{"off", "--for", "1h"}, "kiwo off: takes --all or --who NAME only"},
      {{"off", "--all", "--who", "x"}, "kiwo off: --all or --who, not both"},
      {{"off", "--why", "x"}, "kiwo off: --why goes with a hold, not with off"},
      {{"awake", "--all"}, "kiwo awake: --all goes with off only"},
      {{"awake", "--who", "x"}, "kiwo awake: --who and --why go with --pid, --while, --hold or -- COMMAND"},
      {{"awake", "--for", "1h", "--why", "x"}, "kiwo awake: --who and --why go with --pid, --while, --hold or -- COMMAND"},
      {{"awake", "--who"}, "kiwo awake: --who needs a value"},
      {{"awake", "--pid", "5", "--who", "\t"}, "kiwo awake: --who needs a value"},
      {{"awake", "--pid", "5", "--who", "You"}, "kiwo awake: \"You\" is the name of your own mode; pick another --who"},
      {{"off", "--who", "you"}, "kiwo off: \"you\" is the name of your own mode; pick another --who"},
      {{"awake", "--hold", "--pid", "5"}, "kiwo awake: one of --for, --until, --pid, --while, --hold at most"},
      {{"awake", "--"}, "kiwo awake: a command must follow \"--\""},
      {{"saver", "--", "make"}, "kiwo saver: \"--\" runs a command with screen or awake only"},
      {{"awake", "--for", "1h", "--", "make"}, "kiwo awake: \"--\" ends the mode by itself; no other end with it"},
      {{"awake", "--quiet"}, "kiwo awake: unknown option \"--quiet\""},
      {{"status", "--yaml"}, "kiwo status: unknown option \"--yaml\""},
      {{"awake", "--while", "C:\\tools\\build.exe"}, "kiwo awake: bad process name \"C:\\tools\\build.exe\" (like build.exe)"},
      {{"awake", "--for", "876000h"}, "kiwo awake: duration \"876000h\" is too long (under 100 years)"},
  };
  for (const TBad& c : bad) {
    SCOPED_TRACE(c.Error);
    TParsedCommand parsed = ParseRemoteCommand(c.Args);
    EXPECT_FALSE(parsed.Request);
    EXPECT_EQ(parsed.Error, c.Error);
  }
  // No verb (a double-click): the short help; a help word: the full one.
  EXPECT_TRUE(ParseRemoteCommand({}).Help);
  EXPECT_FALSE(ParseRemoteCommand({}).FullHelp);
  for (std::vector<std::string> help : {std::vector<std::string>{"--help"}, {"-h"}, {"/?"}, {"help"}})
    EXPECT_TRUE(ParseRemoteCommand(help).FullHelp) << help[0];
}

// A double-click opens a console of 25 rows: the short help fits it with
// the line that waits for a key, and no line of either help wraps at 80
// columns. Both name the tray program.
TEST(RemoteGrammarTest, TheHelpFitsAConsoleAndNamesTheTrayProgram) {
  const std::string shortHelp = RemoteShortHelpText;
  const std::string fullHelp = RemoteHelpText();
  for (const std::string* help : {&shortHelp, &fullHelp}) {
    const std::string& text = *help;
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_NE(text.find("kiwo.exe"), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size(); ++lines) {
      std::size_t end = text.find('\n', start);
      EXPECT_LE(Utf16Length(text.substr(start, end - start)), 79u) << text.substr(start, end - start);
      start = end + 1;
    }
    if (help == &shortHelp) {
      EXPECT_LE(lines + 2, 24u) << "with \"Press a key\" and its blank line";
    }
  }
  EXPECT_NE(fullHelp.find("LidClosedStaysAwake"), std::string::npos)
      << "the options -- COMMAND and --hold leave out, the lid's too";
}

TEST(RemoteGrammarTest, DurationsAndClockTimes) {
  EXPECT_EQ(ParseDuration("2h"), 7200u);
  EXPECT_EQ(ParseDuration("45s"), 45u);
  EXPECT_EQ(ParseDuration("1h1m1s"), 3661u);
  EXPECT_EQ(ParseDuration("120m"), 7200u);
  for (const char* bad : {"", "h", "1", "1x", "1m1m", "1s1m", "-1m", "1 h", "9999999m"})
    EXPECT_FALSE(ParseDuration(bad)) << bad;
  EXPECT_EQ(ParseClockTime("00:00"), 0u);
  EXPECT_EQ(ParseClockTime("7:05"), 425u);
  EXPECT_EQ(ParseClockTime("23:59"), 1439u);
  for (const char* bad : {"", "24:00", "12:60", "1230", "12:3", "a1:00", "123:00", "12:00:00"})
    EXPECT_FALSE(ParseClockTime(bad)) << bad;
}

// The next local occurrence: later today, or tomorrow once it has come; the
// very minute it is now is tomorrow's.
TEST(RemoteGrammarTest, NextOccurrenceOfAClockTime) {
  const double day = 46005.0;
  auto at = [&](double h, double m) { return day + (h * 60 + m) / 1440.0; };
  struct TCase {
    const char* Name;
    double Now;
    unsigned Minute;
    double Expected;
  } cases[] = {{"later today", at(9, 0), 18 * 60 + 30, at(18, 30)},
               {"already past", at(19, 0), 18 * 60 + 30, at(18, 30) + 1},
               {"midnight", at(23, 0), 0, day + 1},
               {"right now", at(18, 30), 18 * 60 + 30, at(18, 30) + 1},
               {"a second before", at(18, 30) - 1 / 86400.0, 18 * 60 + 30, at(18, 30)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_NEAR(NextOccurrence(c.Now, c.Minute), c.Expected, 1e-9);
  }
}

TEST(RemoteWireTest, AnswersRoundTripAndReadAsTheStatusLine) {
  struct TCase {
    TRemoteAnswer Answer;
    const char* Line;
    const char* Json;
  } cases[] = {
      {{true, kmKeepPcAwake, TRemoteEnd::After, 5399}, "keep-pc-awake, 1:29:59 left",
       R"({"running":true,"mode":"keep-pc-awake","ends":"duration","secondsLeft":5399,"holds":[],"policies":[]})"},
      {{true, kmHighPerf, TRemoteEnd::Until, 600, 7 * 60 + 5}, "high-performance, until 7:05 (0:10:00 left)",
       R"({"running":true,"mode":"high-performance","ends":"clock","until":"07:05","secondsLeft":600,"holds":[],"policies":[]})"},
      {{true, kmKeepScreenOn, TRemoteEnd::Pid, 4711}, "keep-screen-on, while process 4711 runs",
       R"({"running":true,"mode":"keep-screen-on","ends":"pid","pid":4711,"holds":[],"policies":[]})"},
      {{true, kmKeepScreenOn, TRemoteEnd::While, 0xFFFFFFFF}, "keep-screen-on, while process 4294967295 runs",
       R"({"running":true,"mode":"keep-screen-on","ends":"process","pid":4294967295,"holds":[],"policies":[]})"},
      {{true, kmOff, TRemoteEnd::None, 0}, "off", R"({"running":true,"mode":"off","ends":null,"holds":[],"policies":[]})"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    std::optional<TChannelAnswer> back = DecodeAnswer(EncodeAnswer(c.Answer, {}, {}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Answer, c.Answer);
    EXPECT_EQ(StatusLine(c.Answer), c.Line);
    EXPECT_EQ(StatusJson(c.Answer), c.Json);
  }
  for (std::uint8_t r = 0; r < RemoteReasonCount; ++r) {
    TRemoteAnswer refused{false, kmHighPerf, TRemoteEnd::Until, 59, 23 * 60 + 59, static_cast<TRemoteReason>(r)};
    std::optional<TChannelAnswer> back = DecodeAnswer(EncodeAnswer(refused, {}, {}));
    ASSERT_TRUE(back) << int(r);
    EXPECT_EQ(back->Answer, refused) << int(r);
  }
}

THoldInfo Held(THoldKind Kind, const char* Who, const char* Why, TKiwoMode Mode, std::uint32_t Pid,
               const char* Process, bool InForce, const char* Label = "", TRemoteEnd End = TRemoteEnd::None,
               std::uint64_t Seconds = 0, unsigned Minute = 0) {
  THoldInfo hold;
  hold.Kind = Kind;
  hold.Who = Who;
  hold.Why = Why;
  hold.Mode = Mode;
  hold.Pid = Pid;
  hold.ProcessName = Process;
  hold.InForce = InForce;
  hold.Label = Label;
  hold.End = End;
  hold.Seconds = Seconds;
  hold.MinuteOfDay = Minute;
  return hold;
}

// Each hold on a line of its own, the one in force marked; in JSON a list
// beside the fields a script already reads: yours with its own end, a
// program's with its process, a trigger's by its key (the same in every
// language) with its label beside.
TEST(RemoteWireTest, HoldsAreListedWithWhoWhyAndTheirEnd) {
  std::vector<THoldInfo> holds = {
      Held(THoldKind::You, "you", "", kmKeepPcAwake, 0, "", true, "", TRemoteEnd::After, 90),
      Held(THoldKind::Program, "backup.cmd", "nightly \"full\" copy", kmKeepPcAwake, 30, "", true),
      Held(THoldKind::Program, "build", "", kmKeepPcAwake, 30, "worker.exe", true),
      Held(THoldKind::Trigger, "AwakeSchedule", "", kmKeepPcAwake, 0, "", true, "schedule until 17:30"),
      Held(THoldKind::Trigger, "AwakeWhileRunning", "", kmKeepPcAwake, 31, "obs64.exe", true, "while obs64.exe runs")};
  std::optional<TChannelAnswer> listed = DecodeAnswer(EncodeAnswer(TRemoteAnswer{true, kmKeepPcAwake}, holds, {}));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->Holds, holds);
  // Two holds on process 30, the --pid one first: the top line still names
  // the process the --while follows.
  TRemoteAnswer answer{true, kmKeepPcAwake, TRemoteEnd::While, 30};
  EXPECT_EQ(StatusLine(answer, holds),
            "keep-pc-awake, while process 30 runs\n"
            "* you: keep-pc-awake, 0:01:30 left\n"
            "* backup.cmd: keep-pc-awake, while process 30 runs \xE2\x80\x94 nightly \"full\" copy\n"
            "* build: keep-pc-awake, while worker.exe runs (PID 30)\n"
            "* AwakeSchedule: keep-pc-awake, schedule until 17:30\n"
            "* AwakeWhileRunning: keep-pc-awake, while obs64.exe runs (PID 31)");
  EXPECT_EQ(StatusJson(answer, holds),
            R"({"running":true,"mode":"keep-pc-awake","ends":"process","pid":30,"process":"worker.exe","holds":[)"
            R"({"who":"you","why":"","mode":"keep-pc-awake","inForce":true,"ends":"duration","secondsLeft":90,"pid":null},)"
            R"({"who":"backup.cmd","why":"nightly \"full\" copy","mode":"keep-pc-awake","inForce":true,"ends":"pid","pid":30},)"
            R"({"who":"build","why":"","mode":"keep-pc-awake","inForce":true,"ends":"process","pid":30,"process":"worker.exe"},)"
            R"({"who":"AwakeSchedule","why":"","mode":"keep-pc-awake","inForce":true,"trigger":true,)"
            R"("label":"schedule until 17:30","ends":"trigger","pid":null},)"
            R"({"who":"AwakeWhileRunning","why":"","mode":"keep-pc-awake","inForce":true,"trigger":true,)"
            R"("label":"while obs64.exe runs","ends":"process","pid":31,"process":"obs64.exe"}],"policies":[]})");
  // A trigger with no process in force: the top line names the trigger, not
  // "process 0".
  std::vector<THoldInfo> schedule = {holds[3]};
  TRemoteAnswer byTrigger{true, kmKeepPcAwake, TRemoteEnd::Trigger, 0};
  ASSERT_EQ(DecodeAnswer(EncodeAnswer(byTrigger, {}, {}))->Answer, byTrigger);
  EXPECT_EQ(StatusLine(byTrigger, schedule).substr(0, StatusLine(byTrigger, schedule).find('\n')),
            "keep-pc-awake, schedule until 17:30");
  std::string top = R"({"running":true,"mode":"keep-pc-awake","ends":"trigger","trigger":"AwakeSchedule",)";
  EXPECT_EQ(StatusJson(byTrigger, schedule).substr(0, top.size()), top);
  // A label cannot forge a line or a field of the list, turn its text
  // around, or make the list's JSON invalid.
  struct TLabel {
    const char* Given;
    const char* Clean;
  } labels[] = {
      {"a\tb\nc\r", "a b c"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},           // line and paragraph separators
      {"a\xC2\x85" "b\xC2\x9B" "31m", "a b 31m"},                // NEL, CSI
      {"evil\xE2\x80\xAEtxt.exe", "evil txt.exe"},                // right-to-left override
      {"\xE2\x81\xA6x\xE2\x81\xA9", "x"},                       // isolates, trimmed away
      {"caf\xE9", "caf\xEF\xBF\xBD"},                             // a Latin-1 byte
      {"\xED\xA0\x80z", "\xEF\xBF\xBDz"},                        // a surrogate's half
      {"\xC3\x84pfel \xE2\x80\x94 ok", "\xC3\x84pfel \xE2\x80\x94 ok"},  // what is printable stays
  };
  for (const TLabel& l : labels) EXPECT_EQ(CleanLabel(l.Given), l.Clean) << l.Given;
  // Cut after a blank: the blank goes too, so that a label cleaned again
  // (on its way through the channel) stays the same.
  std::string longest = std::string(399, 'a') + " bbbb";
  EXPECT_EQ(CleanLabel(longest), std::string(399, 'a'));
  EXPECT_EQ(CleanLabel(CleanLabel(longest)), CleanLabel(longest));
  std::vector<THoldInfo> raw = {Held(THoldKind::Program, "caf\xE9", "\xFF", kmKeepPcAwake, 7, "n\xE9.exe", true)};
  std::string json = StatusJson(answer, raw);
  EXPECT_NE(json.find("{\"who\":\"caf\xEF\xBF\xBD\",\"why\":\"\xEF\xBF\xBD\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"process\":\"n\xEF\xBF\xBD.exe\""), std::string::npos) << json;
}

// What follows "--" reaches the command exactly as typed: metacharacters,
// quotes, trailing backslashes and empty arguments untouched.
TEST(RemoteWireTest, TheCommandsOwnTextIsTakenAsTyped) {
  struct TCase {
    const char* Line;
    std::size_t Index;
    const char* Tail;
  } cases[] = {
      {R"(kiwo awake -- C:\t.bat "x&ver")", 2, R"(C:\t.bat "x&ver")"},
      {R"("C:\Program Files\Kiwo\kiwo.com" awake -- cmd /c echo "a&b")", 2, R"(cmd /c echo "a&b")"},
      {R"(kiwo awake -- cmd /c if "a b"=="a b" echo same)", 2, R"(cmd /c if "a b"=="a b" echo same)"},
      {"kiwo   screen\t--   x | y < z > w ^ % ( )", 2, "x | y < z > w ^ % ( )"},
      {R"(kiwo awake -- tool "C:\dir\\" "" end)", 2, R"(tool "C:\dir\\" "" end)"},
      {R"(kiwo "awake" "--" "quoted name" 1)", 2, R"("quoted name" 1)"},
      {R"(kiwo awa"ke -- still" -- run)", 2, "run"},
      {R"(kiwo a\"b -- run)", 2, "run"},
      {"kiwo awake --", 2, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(RawTailAfterArgument(c.Line, c.Index), std::optional<std::string>(c.Tail));
  }
  EXPECT_FALSE(RawTailAfterArgument("kiwo awake", 2));
  TParsedCommand parsed = ParseRemoteCommand({"awake", "--", "make"});
  EXPECT_EQ(parsed.CommandAt, 2u);
}

namespace {
const char* const FakeFiles[] = {R"(C:\work\tool.exe)", R"(C:\node\npm.cmd)", R"(C:\node\npm)",
                                 R"(C:\bin\build.BAT)", R"(C:\bin\make.exe)", R"(C:\work\run.py)"};
bool FakeIsFile(const std::string& Path) {
  for (const char* file : FakeFiles) {
    if (SameTextAscii(Path, file)) return true;
  }
  return false;
}
}  // namespace

// Found as cmd.exe finds it: the current folder first, then PATH, each name
// tried with the extensions of PATHEXT; a batch file runs through cmd.exe.
TEST(RemoteWireTest, CommandsAreFoundThroughPathAndPathext) {
  const std::string path = R"(C:\node;"C:\bin";;C:\missing)";
  const std::string pathext = ".COM;.EXE;.BAT;.CMD";
  struct TCase {
    const char* Name;
    const char* Found;
    bool Batch;
  } cases[] = {
      {"npm", R"(C:\node\npm.cmd)", true},  // not the extensionless script beside it
      {"tool", R"(C:\work\tool.exe)", false},
      {"build", R"(C:\bin\build.BAT)", true},
      {"MAKE.EXE", R"(C:\bin\MAKE.EXE)", false},
      {R"(C:\node\npm)", R"(C:\node\npm.cmd)", true},
      {R"(C:\work\run.py)", R"(C:\work\run.py)", false},
      {"missing", "", false},
      {"run", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TResolvedCommand found = ResolveCommand(c.Name, R"(C:\work)", path, pathext, FakeIsFile);
    EXPECT_TRUE(SameTextAscii(found.Path, c.Found)) << found.Path;
    EXPECT_EQ(found.Batch, c.Batch);
  }
  // With NoDefaultCurrentDirectoryInExePath, a bare name skips the
  // current folder: a planted tool.exe there is not found.
  EXPECT_EQ(ResolveCommand("tool", R"(C:\work)", path, pathext, FakeIsFile, false).Path, "");
  TProcessLine exe = ProcessLineFor({R"(C:\bin\make.exe)", false}, R"(make "a&b")", {"a&b"}, R"(C:\Windows\system32\cmd.exe)");
  EXPECT_EQ(exe.Application, R"(C:\bin\make.exe)");
  EXPECT_EQ(exe.CommandLine, R"(make "a&b")") << "a program parses its own line";
}

// A batch file's line goes through cmd.exe once more than a typed one: each
// argument is quoted again from its parsed form, so that none can run a
// command, expand a variable or end the line.
TEST(RemoteWireTest, ABatchFileGetsItsArgumentsQuotedForCmd) {
  const std::string cmd = R"(C:\Windows\system32\cmd.exe)";
  TProcessLine batch = ProcessLineFor({R"(C:\t\n.bat)", true}, "a^&ver", {"a&ver", "two words", "plain-1.txt"}, cmd);
  EXPECT_EQ(batch.Application, cmd);
  EXPECT_EQ(batch.CommandLine,
            R"("C:\Windows\system32\cmd.exe" /e:on /v:off /d /c ""C:\t\n.bat" "a&ver" "two words" plain-1.txt")");
  struct TCase {
    const char* Argument;
    const char* Quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"a|b", R"("a|b")"},
      {"x^y", R"("x^y")"},
      {"(x)", "\"(x)\""},
      {"<in>out", R"("<in>out")"},
      {"%PATH%", R"("%%cd:~,%PATH%%cd:~,%")"},
      {"!x!", R"("!x!")"},
      {R"(say "hi")", R"("say ""hi""")"},
      {R"(C:\dir\)", R"("C:\dir\\")"},
      {R"(a\"b)", R"("a\\""b")"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BatchArgument(c.Argument), c.Quoted) << c.Argument;
  EXPECT_EQ(ProcessLineFor({R"(C:\t\n.bat)", true}, "", {"a\nver"}, cmd).Error, "a line break cannot reach a batch file");
  EXPECT_EQ(ProcessLineFor({R"(C:\t\n.bat)", true}, "", {"a\rver"}, cmd).Error, "a line break cannot reach a batch file");
  EXPECT_FALSE(ProcessLineFor({R"(C:\t\)", true}, "", {}, cmd).Error.empty());
  // cmd runs 8191 characters at most, counted after each "%" grew to
  // eight: the line at the limit runs, one past it is refused.
  std::string head = "\"" + std::string(cmd) + "\" /e:on /v:off /d /c \"\"C:\\t\\n.bat\" \"\"";
  std::size_t room = MaxCmdLineChars - head.size() - 1;
  TProcessLine fits = ProcessLineFor({R"(C:\t\n.bat)", true}, "", {std::string(room - 8, 'x') + "%"}, cmd);
  EXPECT_EQ(fits.Error, "");
  EXPECT_EQ(fits.CommandLine.size(), MaxCmdLineChars);
  TProcessLine over = ProcessLineFor({R"(C:\t\n.bat)", true}, "", {std::string(room - 7, 'x') + "%"}, cmd);
  EXPECT_EQ(over.Error, "its line for cmd.exe would be 8192 characters, over cmd's 8191");
  // Characters, not bytes: "ä" is one.
  std::string umlauts;
  for (std::size_t i = 0; i < room - 8; ++i) umlauts += "\xC3\xA4";
  EXPECT_EQ(ProcessLineFor({R"(C:\t\n.bat)", true}, "", {umlauts + "%"}, cmd).Error, "");
}
}  // namespace

namespace {
// A hold asked for by a script is named for the script, not for the shell
// that runs it: two scripts run from cmd are two names.
TEST(RemoteWireTest, AScriptIsFoundInItsShellsCommandLine) {
  struct TCase {
    const char* Line;
    const char* Script;
  } cases[] = {
      {R"(cmd /c build.bat)", "build.bat"},
      {R"(cmd /c build.bat --fast)", "build.bat"},
      {R"(C:\Windows\system32\cmd.exe /c ""C:\jobs\nightly backup.CMD" full")", "nightly backup.CMD"},
      {R"("C:\Windows\system32\cmd.exe" /c "tools\run it.cmd")", "run it.cmd"},
      {R"(cmd /c "x.bat")", "x.bat"},
      {R"(powershell.exe -File C:\jobs\render.ps1 -Frames 10)", "render.ps1"},
      {R"(C:\Windows\system32\cmd.exe)", ""},                 // a console typed in
      {R"(cmd /k echo a.battery)", ""},                       // no script, only a word
      {R"(cmd /c kiwo awake --hold)", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(ScriptInCommandLine(c.Line), c.Script) << c.Line;
}
}  // namespace
