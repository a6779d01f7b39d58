// The text helpers that stand in for the library's throwing ones: the same
// answers wherever the library answers, and no exception where it throws.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/UText.h"

namespace {
TEST(TextTest, SubTextSlicesAsSubstrAndGivesTheEmptyTailPastTheEnd) {
  const std::string text = "kiwo.exe";
  struct TCase {
    std::size_t Pos, Count;
  };
  // These positions go up to the length, 8, where substr still answers with an empty string. Past
  // it substr would throw, so 9 and npos are checked against a literal below.
  for (TCase c : {TCase{0, std::string::npos}, TCase{0, 4}, TCase{5, 3}, TCase{5, 99}, TCase{8, 1}, TCase{3, 0}}) {
    EXPECT_EQ(SubText(text, c.Pos, c.Count), text.substr(c.Pos, c.Count)) << c.Pos << "," << c.Count;
    EXPECT_EQ(SubText(std::string_view(text), c.Pos, c.Count), std::string_view(text).substr(c.Pos, c.Count));
  }
  EXPECT_EQ(SubText(text, 9), "");
  EXPECT_EQ(SubText(text, std::string::npos, 2), "");
  EXPECT_EQ(SubText(std::wstring(L"abc"), 1), L"bc");
}

TEST(TextTest, DigitsValueReadsTheLeadingDigitsAndStopsAtTheTop) {
  struct TCase {
    const char* Text;
    std::uint64_t Value;
  };
  // Without any leading digit the value is 0, so "" and "0" look alike to a caller. One more than
  // the largest 64-bit number must stay at the top and not wrap round to 0.
  for (TCase c : {TCase{"0", 0}, TCase{"", 0}, TCase{"007", 7}, TCase{"4294967295", 4294967295u},
                  TCase{"12ab", 12}, TCase{"x1", 0}, TCase{"18446744073709551615", UINT64_MAX},
                  TCase{"18446744073709551616", UINT64_MAX}, TCase{"99999999999999999999999", UINT64_MAX}}) {
    EXPECT_EQ(DigitsValue(c.Text), c.Value) << c.Text;
  }
}

TEST(TextTest, FormatOneFillsTheFirstPlaceOnly) {
  // A percent sign that is not part of %s stands for itself and needs no doubling, unlike in
  // printf.
  EXPECT_EQ(FormatOne("Stop below %s %", "20"), "Stop below 20 %");
  EXPECT_EQ(FormatOne("%s and %s", "a"), "a and %s");
  EXPECT_EQ(FormatOne("no place", "a"), "no place");
  EXPECT_EQ(FormatOne("ends with %s", ""), "ends with ");
}
}  // namespace
