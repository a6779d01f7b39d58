// The floors of the house: each folder includes only its own and those
// below it, as the README's layout says. Read from the sources themselves,
// so that an include that runs back up fails here rather than in a review.
// (Natively only: the sources stand beside the native build.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {
#ifdef KIWO_SOURCE_DIR
TEST(HouseTest, NoIncludeRunsBackUp) {
  const std::map<std::string, std::set<std::string>> below = {
      {"app", {"tray", "remote", "hotkeys", "power", "strings", "gui", "settings", "platform", "common"}},
      {"tray", {"remote", "hotkeys", "power", "strings", "gui", "settings", "platform", "common"}},
      {"remote", {"power", "settings", "platform", "common"}},
      {"hotkeys", {"power", "platform", "common"}},
      {"power", {"settings", "platform", "common"}},
      {"strings", {"settings", "platform", "common"}},
      {"gui", {"remote", "settings", "platform", "common"}},
      {"settings", {"platform", "common"}},
      {"platform", {"common"}},
      {"common", {}},
  };
  const std::regex include(R"re(#include "([a-z]+)/)re");
  int files = 0;
  for (const auto& [folder, allowed] : below) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KIWO_SOURCE_DIR) + "/" + folder)) {
      std::string name = entry.path().filename().string();
      if (!name.ends_with(".h") && !name.ends_with(".cpp")) continue;
      ++files;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string source = text.str();
      for (std::sregex_iterator m(source.begin(), source.end(), include), end; m != end; ++m) {
        std::string to = (*m)[1];
        EXPECT_TRUE(to == folder || allowed.count(to) != 0) << folder << "/" << name << " includes " << to << "/";
      }
    }
  }
  // The walk above read the sources, not an empty folder.
  EXPECT_GT(files, 50);
}
#endif
}  // namespace
