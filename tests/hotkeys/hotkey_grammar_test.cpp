/*
 * Checks ParseHotkey and TextToInt against tables of texts and the results they must give. Each
 * grammar row runs as a test of its own, while the number rows share one test that names the
 * failing text. The tables meet at the function keys, whose number may be written in the same
 * decimal, hex, octal and binary forms.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "hotkeys/UHotkeys.h"

namespace {
// Modifiers and Key count only in valid rows; the zeros in the others are never compared.
struct THotkeyCase {
  const char* Text;
  bool Valid;
  std::uint32_t Modifiers;
  std::uint32_t Key;
};

// GoogleTest finds this by argument type and names a failing row by its text instead of dumping
// the struct's bytes.
void PrintTo(const THotkeyCase& c, std::ostream* os) { *os << "\"" << c.Text << "\""; }

class HotkeyGrammarTest : public ::testing::TestWithParam<THotkeyCase> {};

TEST_P(HotkeyGrammarTest, Parses) {
  const THotkeyCase& c = GetParam();
  // No row expects 99 for either result, so a parse that reports success without setting both
  // fails.
  std::uint32_t modifiers = 99;
  std::uint32_t key = 99;
  // Stops at a wrong verdict, since the results mean nothing then.
  ASSERT_EQ(ParseHotkey(c.Text, modifiers, key), c.Valid);
  if (c.Valid) {
    EXPECT_EQ(modifiers, c.Modifiers);
    EXPECT_EQ(key, c.Key);
  }
}

// One bit per modifier, joined with or: Ctrl, Shift and Alt together make 7, and a repeated Ctrl
// stays 2.
constexpr std::uint32_t C = 2, A = 1, S = 4, W = 8;

// Function key n has the code 0x6F + n, so F1 is 0x70 and F24 is 0x87. The prefixes change only
// how n is read: F&12 is octal 12, which is 10, giving 0x79, and FX18 is hex 18, which is 24,
// giving 0x87. Among the keys tried alone, only Pause and Scroll pass; P, the backquote and F13
// need a modifier.
INSTANTIATE_TEST_SUITE_P(
    Grammar, HotkeyGrammarTest,
    ::testing::Values(
        // The six defaults.
        THotkeyCase{"Ctrl+Shift+Alt+P", true, C | S | A, 0x50},
        THotkeyCase{"Ctrl+Shift+Alt+S", true, C | S | A, 0x53},
        THotkeyCase{"Ctrl+Shift+Alt+A", true, C | S | A, 0x41},
        THotkeyCase{"Ctrl+Shift+Alt+H", true, C | S | A, 0x48},
        THotkeyCase{"Pause", true, 0, 0x13},
        THotkeyCase{"Alt+`", true, A, 0xC0},
        // Case, blanks, order, repeats.
        THotkeyCase{"ctrl+shift+alt+p", true, C | S | A, 0x50},
        THotkeyCase{"Ctrl + Shift + P", true, C | S, 0x50},
        THotkeyCase{"\tCtrl+\x01P ", true, C, 0x50},
        THotkeyCase{"P+Ctrl", true, C, 0x50},
        THotkeyCase{"Ctrl+Ctrl+P", true, C, 0x50},
        THotkeyCase{"Win+L", true, W, 0x4C},
        THotkeyCase{"Alt+Win+Shift+Ctrl+0", true, A | W | S | C, 0x30},
        THotkeyCase{"Ctrl+9", true, C, 0x39},
        // Empty pieces, unknown tokens, key count.
        THotkeyCase{"", false, 0, 0},
        THotkeyCase{"Ctrl++", false, 0, 0},
        THotkeyCase{"Ctrl+", false, 0, 0},
        THotkeyCase{"+Ctrl+P", false, 0, 0},
        THotkeyCase{"Ctrl++P", false, 0, 0},
        THotkeyCase{"Control+P", false, 0, 0},
        THotkeyCase{"Ctrl+Space", false, 0, 0},
        THotkeyCase{"Ctrl+P+Q", false, 0, 0},
        THotkeyCase{"Ctrl+Shift", false, 0, 0},
        THotkeyCase{"P", false, 0, 0},
        THotkeyCase{"Ctrl+\xC3\x84", false, 0, 0},  // Ä
        THotkeyCase{"Ctrl+!", false, 0, 0},
        // Named keys.
        THotkeyCase{"pause", true, 0, 0x13},
        THotkeyCase{"Scroll", true, 0, 0x91},
        THotkeyCase{"ScrollLock", true, 0, 0x91},
        THotkeyCase{"Shift+Pause", true, S, 0x13},
        THotkeyCase{"`", false, 0, 0},
        THotkeyCase{"Alt+tilde", true, A, 0xC0},
        THotkeyCase{"Alt+Grave", true, A, 0xC0},
        THotkeyCase{"Alt+BackQuote", true, A, 0xC0},
        THotkeyCase{"Pause+Scroll", false, 0, 0},
        // Function keys and the number conversion.
        THotkeyCase{"Ctrl+F", true, C, 0x46},
        THotkeyCase{"Ctrl+F1", true, C, 0x70},
        THotkeyCase{"Ctrl+f24", true, C, 0x87},
        THotkeyCase{"Ctrl+F13", true, C, 0x7C},
        THotkeyCase{"F13", false, 0, 0},
        THotkeyCase{"Ctrl+F0", false, 0, 0},
        THotkeyCase{"Ctrl+F25", false, 0, 0},
        THotkeyCase{"Ctrl+F01", true, C, 0x70},
        THotkeyCase{"Ctrl+F$A", true, C, 0x79},
        THotkeyCase{"Ctrl+FX18", true, C, 0x87},
        THotkeyCase{"Ctrl+F0x0C", true, C, 0x7B},
        THotkeyCase{"Ctrl+F&12", true, C, 0x79},
        THotkeyCase{"Ctrl+F%101", true, C, 0x74},
        THotkeyCase{"Ctrl+F+5", false, 0, 0},  // the plus splits: "F", "5" are two keys
        THotkeyCase{"Ctrl+F-1", false, 0, 0},
        THotkeyCase{"Ctrl+F 1", true, C, 0x70},
        THotkeyCase{"Ctrl+F1X", false, 0, 0},
        THotkeyCase{"Ctrl+F$", false, 0, 0},
        THotkeyCase{"Ctrl+F&9", false, 0, 0}));

// Blanks may lead but not trail, and a sign comes before the prefix: -$10 is -16. A digit outside
// the base, a prefix or sign without digits, and a value beyond 32 bits are refused. The lowest
// value is written as a subtraction because 2147483648 does not fit an int.
TEST(TextToIntTest, StandardConversion) {
  struct {
    const char* Text;
    std::optional<std::int32_t> Value;
  } cases[] = {
      {"12", 12},        {"  \t12", 12},   {"+7", 7},         {"-7", -7},
      {"007", 7},        {"$1F", 31},      {"$1f", 31},       {"X10", 16},
      {"0X10", 16},      {"0x10", 16},     {"&17", 15},       {"%1010", 10},
      {"-$10", -16},     {"2147483647", 2147483647},          {"-2147483648", -2147483647 - 1},
      {"", std::nullopt}, {" ", std::nullopt}, {"12 ", std::nullopt}, {"1a", std::nullopt},
      {"%2", std::nullopt}, {"&8", std::nullopt}, {"$", std::nullopt}, {"+", std::nullopt},
      {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt}, {"1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    std::int32_t value = 0;
    bool ok = TextToInt(c.Text, value);
    EXPECT_EQ(ok, c.Value.has_value()) << "'" << c.Text << "'";
    // A row that should be refused has no value to read, so both are tested; the mismatch is
    // already reported above and the loop goes on.
    if (ok && c.Value) {
      EXPECT_EQ(value, *c.Value) << "'" << c.Text << "'";
    }
  }
}
}  // namespace
