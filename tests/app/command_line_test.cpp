#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/UProgramEntry.h"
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
    TCommandLine result = ParseCommandLine(c.Args);
    std::string where = c.Args.size() > 1 ? c.Args[1] : "(none)";
    EXPECT_EQ(result.DumpStrings, c.Dump) << where;
    EXPECT_EQ(result.HasConfig, c.HasConfig) << where;
    EXPECT_EQ(result.Config, c.Config) << where;
  }
}

TEST(StringDumpEntryTest, StatusZeroForTheShippedTableTwoForAnIoFailure) {
  TTempDir tmp;
  std::string error;
  EXPECT_EQ(RunStringDump(tmp.File("kiwo-strings-dump.txt"), error), 0);
  EXPECT_TRUE(error.empty());
  std::string bad = tmp.Path() + "no-such-folder" + PathDelim + "kiwo-strings-dump.txt";
  EXPECT_EQ(RunStringDump(bad, error), DumpIoFailureExitCode);
  EXPECT_NE(error.find(bad), std::string::npos);
}
}  // namespace
