// The shell's tip and balloon fields hold 128 and 256 UTF-16 units: a longer
// text is cut to fit rather than refused, and never in the middle of a
// surrogate pair.
#include <gtest/gtest.h>

#include <string>

#include "settings/UFileSystem.h"

namespace {
TEST(TextCutTest, CutsToTheFieldAndKeepsSurrogatePairsWhole) {
  std::string longTip = "Kiwo \xE2\x80\x94 " + std::string(200, 'x');
  EXPECT_EQ(Utf8ToWideCut(longTip, 127).size(), 127u);
  EXPECT_EQ(Utf8ToWideCut("Kiwo \xE2\x80\x94 Off", 127), L"Kiwo \x2014 Off");
  // U+1F600 is two units; a cut between them drops both.
  std::string emoji = std::string(126, 'a') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8ToWideCut(emoji, 127), std::wstring(126, L'a'));
  EXPECT_EQ(Utf8ToWideCut(emoji, 128).size(), 128u);
  EXPECT_EQ(Utf8ToWideCut("", 127), L"");
}
}  // namespace
