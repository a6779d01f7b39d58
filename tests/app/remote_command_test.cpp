// The command line of kiwo.com and kiwo.exe: one table of command lines with
// what each asks for or the exact one-line error, the arithmetic of its
// durations and clock times, the message the running instance receives and
// its answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/URemote.h"

namespace {
// End says only in which way the mode ends. The value that belongs to it (Seconds, MinuteOfDay,
// Pid or ProcessName) is left at its default for the caller to set.
TRemoteRequest Mode(TKiwoMode M, TRemoteEnd End = TRemoteEnd::None) {
  TRemoteRequest r;
  r.Verb = TRemoteVerb::SetMode;
  r.Mode = M;
  r.End = End;
  return r;
}

TEST(RemoteGrammarTest, CommandLinesAndWhatTheyAskFor) {
  // A request nobody has touched already stands for a plain status, which is what the first row
  // compares with.
  TRemoteRequest status;
  TRemoteRequest json;
  json.Json = true;
  TRemoteRequest forNinety = Mode(kmKeepPcAwake, TRemoteEnd::After);
  // 90 minutes are 5400 seconds; "90m" and "1h30m" must both come to this same request.
  forNinety.Seconds = 5400;
  TRemoteRequest until = Mode(kmHighPerf, TRemoteEnd::Until);
  // Counted in minutes after midnight: 18:30 is 1110.
  until.MinuteOfDay = 18 * 60 + 30;
  TRemoteRequest pid = Mode(kmKeepScreenOn, TRemoteEnd::Pid);
  pid.Pid = 4711;
  TRemoteRequest whileName = Mode(kmKeepPcAwake, TRemoteEnd::While);
  whileName.ProcessName = "build.exe";
  TRemoteRequest command = Mode(kmKeepPcAwake);
  // Only the first "--" of the command line separates. The second one is the command's own
  // argument and must reach it unchanged.
  command.Command = {"make", "-j", "--", "all"};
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
  };
  for (const TCase& c : good) {
    SCOPED_TRACE(c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : ""));
    TParsedCommand parsed = ParseRemoteCommand(c.Args);
    EXPECT_EQ(parsed.Error, "");
    // Stops the test before the next line dereferences a request that is not there.
    ASSERT_TRUE(parsed.Request);
    EXPECT_EQ(*parsed.Request, c.Expected);
  }

  // The texts are compared whole, so a change of wording in the parser has to be made here too.
  // Among the durations, "90" lacks a unit, "0m" is no time at all and "30m1h" has its units in
  // the wrong order. Options that are fine alone are refused together: two ends, or an end beside
  // "--".
  struct TBad {
    std::vector<std::string> Args;
    const char* Error;
  } bad[] = {
      {{"sleep"}, "kiwo: unknown verb \"sleep\" (kiwo --help lists them)"},
      {{"awake", "--for", "90"}, "kiwo awake: bad duration \"90\" (like 90m, 2h, 1h30m)"},
      {{"awake", "--for", "0m"}, "kiwo awake: bad duration \"0m\" (like 90m, 2h, 1h30m)"},
      {{"awake", "--for", "30m1h"}, "kiwo awake: bad duration \"30m1h\" (like 90m, 2h, 1h30m)"},
      {{"awake", "--for", "2h", "--until", "18:00"}, "kiwo awake: one of --for, --until, --pid, --while at most"},
      {{"awake", "--until", "24:00"}, "kiwo awake: bad time \"24:00\" (HH:MM, 24-hour clock)"},
      {{"awake", "--until", "7:5"}, "kiwo awake: bad time \"7:5\" (HH:MM, 24-hour clock)"},
      {{"awake", "--for"}, "kiwo awake: --for needs a value"},
      {{"awake", "--pid", "abc"}, "kiwo awake: bad process id \"abc\""},
      {{"awake", "--pid", "0"}, "kiwo awake: bad process id \"0\""},
      {{"saver", "--pid", "12"}, "kiwo saver: --pid goes with screen or awake only"},
      {{"off", "--for", "1h"}, "kiwo off: takes no option"},
      {{"awake", "--"}, "kiwo awake: a command must follow \"--\""},
      {{"saver", "--", "make"}, "kiwo saver: \"--\" runs a command with screen or awake only"},
      {{"awake", "--for", "1h", "--", "make"}, "kiwo awake: \"--\" ends the mode by itself; no other end with it"},
      {{"awake", "--quiet"}, "kiwo awake: unknown option \"--quiet\""},
      {{"status", "--yaml"}, "kiwo status: unknown option \"--yaml\""},
      {{"awake", "--while", "C:\\tools\\build.exe"}, "kiwo awake: bad process name \"C:\\tools\\build.exe\" (like build.exe)"},
  };
  for (const TBad& c : bad) {
    SCOPED_TRACE(c.Error);
    TParsedCommand parsed = ParseRemoteCommand(c.Args);
    // A refused line must leave no request at all, so that a caller cannot act on the half that
    // was understood.
    EXPECT_FALSE(parsed.Request);
    EXPECT_EQ(parsed.Error, c.Error);
  }
  // No arguments at all ask for help as well. The first element spells out its type because the
  // bare braces after it do not tell the compiler what the list holds.
  for (std::vector<std::string> help : {std::vector<std::string>{}, {"--help"}, {"-h"}, {"/?"}})
    EXPECT_TRUE(ParseRemoteCommand(help).Help);
}

TEST(RemoteGrammarTest, DurationsAndClockTimes) {
  EXPECT_EQ(ParseDuration("2h"), 7200u);
  EXPECT_EQ(ParseDuration("45s"), 45u);
  EXPECT_EQ(ParseDuration("1h1m1s"), 3661u);
  // A count may go past what the next larger unit holds: 120 minutes are taken as two hours.
  EXPECT_EQ(ParseDuration("120m"), 7200u);
  // Each number needs a unit, each unit comes once and from large to small, with no sign or space.
  // "9999999m" would be 599999940 seconds, which still fits 32 bits, so it is a limit on the
  // length that refuses it and not an overflow.
  for (const char* bad : {"", "h", "1", "1x", "1m1m", "1s1m", "-1m", "1 h", "9999999m"})
    EXPECT_FALSE(ParseDuration(bad)) << bad;
  EXPECT_EQ(ParseClockTime("00:00"), 0u);
  // The hour may have one digit, 7 * 60 + 5 = 425, but the minutes need two, which is why "12:3"
  // is refused below.
  EXPECT_EQ(ParseClockTime("7:05"), 425u);
  EXPECT_EQ(ParseClockTime("23:59"), 1439u);
  for (const char* bad : {"", "24:00", "12:60", "1230", "12:3", "a1:00", "123:00", "12:00:00"})
    EXPECT_FALSE(ParseClockTime(bad)) << bad;
}

// The next local occurrence: later today, or tomorrow once it has come; the
// very minute it is now is tomorrow's.
TEST(RemoteGrammarTest, NextOccurrenceOfAClockTime) {
  const double day = 46005.0;
  // Times are days with a fraction, 1440 minutes to the day: at(18, 30) is 46005 + 1110 / 1440,
  // about 46005.7708. Adding 1 is therefore the same time tomorrow.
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
    // The fractions are rounded, so equality would be too strict. 1e-9 of a day is less than a
    // tenth of a millisecond, far finer than the one second that sets the last row apart from the
    // one before.
    EXPECT_NEAR(NextOccurrence(c.Now, c.Minute), c.Expected, 1e-9);
  }
}

TEST(RemoteWireTest, RequestsRoundTripAndAnythingElseIsRefused) {
  TRemoteRequest r = Mode(kmKeepPcAwake, TRemoteEnd::While);
  r.ProcessName = "build.exe";
  // A message known to decode, from which the damaged ones below are made by one change each, so
  // that a refusal can have no other cause.
  std::string bytes = EncodeRemoteRequest(r);
  EXPECT_EQ(DecodeRemoteRequest(bytes), r);
  EXPECT_FALSE(DecodeRemoteRequest(""));
  EXPECT_FALSE(DecodeRemoteRequest(bytes.substr(0, bytes.size() - 1))) << "cut short";
  EXPECT_FALSE(DecodeRemoteRequest(bytes + "x")) << "longer than it says";
  std::string version = bytes;
  // The tests reach into the layout here: byte 0 is the version and byte 3 the mode. If the
  // encoding moves them, these indexes must move along.
  version[0] = 2;
  EXPECT_FALSE(DecodeRemoteRequest(version)) << "another version";
  std::string mode = bytes;
  mode[3] = 9;
  EXPECT_FALSE(DecodeRemoteRequest(mode)) << "no such mode";
  TRemoteRequest noSeconds = Mode(kmKeepPcAwake, TRemoteEnd::After);
  EXPECT_FALSE(DecodeRemoteRequest(EncodeRemoteRequest(noSeconds))) << "an end without its value";
  TRemoteRequest offFor = Mode(kmOff, TRemoteEnd::After);
  // Seconds is set so that the refusal is about off having an end, not about a missing value. The
  // command line refuses the same pair with "takes no option".
  offFor.Seconds = 60;
  EXPECT_FALSE(DecodeRemoteRequest(EncodeRemoteRequest(offFor)));
}

TEST(RemoteWireTest, AnswersRoundTripAndReadAsTheStatusLine) {
  // The last field takes its meaning from End: seconds left for After, a process id for While.
  // 5399 seconds are 3600 + 29 * 60 + 59, shown as 1:29:59.
  TRemoteAnswer timer{true, kmKeepPcAwake, TRemoteEnd::After, 5399};
  EXPECT_EQ(DecodeRemoteAnswer(EncodeRemoteAnswer(timer)), timer);
  // Zero must therefore stay out of the encoded answers, even for off with no end.
  EXPECT_FALSE(DecodeRemoteAnswer(0)) << "what a window returns for a message it does not know";
  EXPECT_EQ(StatusLine(timer), "keep-pc-awake, 1:29:59 left");
  EXPECT_EQ(StatusJson(timer), "{\"mode\":\"keep-pc-awake\",\"ends\":\"timer\",\"secondsLeft\":5399}");
  TRemoteAnswer process{true, kmKeepScreenOn, TRemoteEnd::While, 4711};
  EXPECT_EQ(StatusLine(process), "keep-screen-on, while process 4711 runs");
  EXPECT_EQ(StatusJson(process), "{\"mode\":\"keep-screen-on\",\"ends\":\"process\",\"pid\":4711}");
  TRemoteAnswer off{true, kmOff, TRemoteEnd::None, 0};
  EXPECT_EQ(StatusLine(off), "off");
  EXPECT_EQ(StatusJson(off), "{\"mode\":\"off\",\"ends\":null}");
}

// What CreateProcess is given reads back argument by argument.
TEST(RemoteWireTest, CommandLineQuoting) {
  // Only arguments that are empty or hold a space or a quote get quotes here; without them an
  // empty one would vanish. Backslashes are doubled only in front of a quote, the closing one
  // included: two of them and a quote become five and a quote, and the one ending "C:\dir with
  // space\" becomes two. In C:\plain\path they stay single.
  struct TCase {
    std::vector<std::string> Args;
    const char* Line;
  } cases[] = {{{"cmd", "/c", "exit", "7"}, "cmd /c exit 7"},
               {{"a b", ""}, "\"a b\" \"\""},
               {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
               {{"C:\\dir with space\\"}, "\"C:\\dir with space\\\\\""},
               {{"a\\\\\"b"}, "\"a\\\\\\\\\\\"b\""},
               {{"C:\\plain\\path"}, "C:\\plain\\path"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(QuoteCommandLine(c.Args), c.Line);
  }
}
}  // namespace
