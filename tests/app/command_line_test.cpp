/*
 * Checks what ParseCommandLine makes of a whole argument list, program name included, and what
 * RunStringDump returns and reports. The first test runs a table through the parser and compares
 * the dump and configuration fields; the two after it look at the remote request, its error text
 * and the version and help flags. The last expects a dump into a temporary folder to succeed and
 * one into a missing folder to fail. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/UProgramEntry.h"
#include "remote/URemoteHelp.h"
#include "settings/UFileSystem.h"
#include "support/TempDir.h"

namespace {
struct TCase {
  std::vector<std::string> Args;
  bool Dump;
  bool HasConfig;
  std::string Config;
};

TEST(CommandLineTest, OptionsAsTheEntryReadsThem) {
  // --dump-strings counts only as the first argument after the program name and in exactly this
  // case; a --config behind it is then not read. Otherwise the last --config that has a value
  // wins: a.ini then b.ini gives b.ini, and a --config at the very end changes nothing. "--config
  // --config x" gives x, not the word --config.
  const TCase cases[] = {
      {{"kiwo.exe"}, false, false, ""},
      {{"kiwo.exe", "--dump-strings"}, true, false, ""},
      {{"kiwo.exe", "--dump-strings", "--config", "a.ini"}, true, false, ""},
      {{"kiwo.exe", "--config", "a.ini", "--dump-strings"}, false, true, "a.ini"},
      {{"kiwo.exe", "--DUMP-STRINGS"}, false, false, ""},
      {{"kiwo.exe", "x", "--dump-strings"}, false, false, ""},
      {{"kiwo.exe", "--config"}, false, false, ""},
      {{"kiwo.exe", "--config", "a.ini", "--config", "b.ini"}, false, true, "b.ini"},
      {{"kiwo.exe", "--config", "--config", "x"}, false, true, "x"},
      {{"kiwo.exe", "--config", "a.ini", "--config"}, false, true, "a.ini"},
      {{"kiwo.exe", "--Config", "a.ini"}, false, false, ""},
      {{"kiwo.exe", "--config", "C:\\Users\\Me\\k.ini"}, false, true, "C:\\Users\\Me\\k.ini"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    TCommandLine result = ParseCommandLine(c.Args);
    // The first row holds the program name alone, so Args[1] may be read only after the size
    // check.
    std::string where = c.Args.size() > 1 ? c.Args[1] : "(none)";
    EXPECT_EQ(result.DumpStrings, c.Dump) << where;
    EXPECT_EQ(result.HasConfig, c.HasConfig) << where;
    EXPECT_EQ(result.Config, c.Config) << where;
  }
}

// Unknown arguments are ignored (a file dropped on kiwo.exe starts the
// tray); --config may stand beside a verb.
TEST(CommandLineTest, StrayArgumentsAreIgnoredAndConfigGoesBesideAVerb) {
  TCommandLine dropped = ParseCommandLine({"kiwo.exe", "C:\\some file.txt"});
  EXPECT_FALSE(dropped.Remote);
  EXPECT_EQ(dropped.RemoteError, "");
  TCommandLine both = ParseCommandLine({"kiwo.exe", "awake", "--config", "C:\\cfg.ini"});
  // ASSERT rather than EXPECT, as the next line reads through Remote and must not run when it is
  // unset.
  ASSERT_TRUE(both.Remote) << both.RemoteError;
  EXPECT_EQ(both.Remote->Mode, kmKeepPcAwake);
  EXPECT_EQ(both.Config, "C:\\cfg.ini");
  TCommandLine before = ParseCommandLine({"kiwo.exe", "--config", "k.ini", "screen", "--for", "1h"});
  ASSERT_TRUE(before.Remote);
  EXPECT_EQ(before.Remote->Seconds, 3600u);
  EXPECT_EQ(ParseCommandLine({"kiwo.exe", "awake", "--", "make"}).RemoteError, "kiwo.exe: use kiwo.com for that");
  EXPECT_EQ(ParseCommandLine({"kiwo.exe", "awake", "--for", "x"}).RemoteError,
            "kiwo awake: bad duration \"x\" (like 90m, 2h, 1h30m)");
}

TEST(CommandLineTest, VersionIsAnsweredByBothPrograms) {
  EXPECT_TRUE(ParseCommandLine({"kiwo.exe", "--version"}).Version);
  EXPECT_TRUE(ParseCommandLine({"kiwo.exe", "--config", "k.ini", "version"}).Version);
  EXPECT_TRUE(ParseRemoteCommand({"--version"}).Version);
  // One list of words for both programs: every help word is help to
  // kiwo.exe too, never a tray start nor a usage error.
  for (const char* word : {"--help", "-h", "/?", "help"}) {
    TCommandLine line = ParseCommandLine({"kiwo.exe", word});
    EXPECT_TRUE(line.Help) << word;
    EXPECT_TRUE(line.RemoteError.empty()) << word;
  }
  // rfind with position 0 can match at the start only, which makes this a prefix test.
  EXPECT_EQ(VersionLine().rfind("kiwo 1.", 0), 0u);
  // As the packs are named: three parts, not Windows' four.
  std::string line = VersionLine();
  EXPECT_EQ(std::count(line.begin(), line.end(), '.'), 2) << line;
}

TEST(StringDumpEntryTest, StatusZeroForTheShippedTableTwoForAnIoFailure) {
  TTempDir tmp;
  std::string error;
  EXPECT_EQ(RunStringDump(tmp.File("kiwo-strings-dump.txt"), error), 0);
  EXPECT_TRUE(error.empty());
  // The folder is not created here, so the dump has nowhere to go. The error was empty after the
  // first call, so the path found in it comes from this one.
  std::string bad = tmp.Path() + "no-such-folder" + PathDelim + "kiwo-strings-dump.txt";
  EXPECT_EQ(RunStringDump(bad, error), DumpIoFailureExitCode);
  EXPECT_NE(error.find(bad), std::string::npos);
}
}  // namespace
