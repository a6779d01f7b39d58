/*
 * Checks the INI text rules on strings in memory, without touching a file. Reading is
 * table-driven: a row's text goes through Parse, and Read's result is compared with the row's
 * optional value. The write tests parse a text or start from an empty TIniText, call Write, and
 * compare the whole Serialize output, so a change in spacing, order or line ends fails them too.
 * The last tests pin down the trimming and the case-insensitive comparison as functions of their
 * own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/UIniFile.h"

namespace {
struct TReadCase {
  const char* Name;
  const char* Text;
  const char* Section;
  const char* Key;
  // nullopt means the key was not found, while an empty string means it was found with no value:
  // MissingKey expects the first, TwoQuotes the second.
  std::optional<std::string> Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TReadCase.
void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.Name; }

// GoogleTest accepts only letters, digits and underscores in these names, so "Empty file" becomes
// "Empty_file". Names must still differ after the replacement.
std::string CaseName(const ::testing::TestParamInfo<TReadCase>& param) {
  std::string name = param.param.Name;
  for (char& ch : name) {
    // The cast matters because isalnum is undefined for negative values other than EOF, which a
    // signed char can hold.
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class IniReadTest : public ::testing::TestWithParam<TReadCase> {};

TEST_P(IniReadTest, ReadsValueAsTheFormatSays) {
  const TReadCase& c = GetParam();
  EXPECT_EQ(TIniText::Parse(c.Text).Read(c.Section, c.Key), c.Expected);
}

// Blanks go before one matching pair of quotes does, so ' x ' keeps its inner spaces. Repeated
// sections are not merged: B=3 under the second [Kiwo] stays unseen. "\x02" "A" is split because A
// is a hex digit and would otherwise join the escape.
INSTANTIATE_TEST_SUITE_P(
    Format, IniReadTest,
    ::testing::Values(
        TReadCase{"Plain", "[kiwo]\r\nCleanExit=1\r\n", "kiwo", "CleanExit", "1"},
        TReadCase{"MissingKey", "[kiwo]\r\nA=1\r\n", "kiwo", "B", std::nullopt},
        TReadCase{"MissingSection", "[other]\r\nA=1\r\n", "kiwo", "A", std::nullopt},
        TReadCase{"Empty file", "", "kiwo", "A", std::nullopt},
        TReadCase{"SectionCase", "[KIWO]\nA=1\n", "kiwo", "A", "1"},
        TReadCase{"KeyCase", "[kiwo]\nsavedplanguid=x\n", "kiwo", "SavedPlanGuid", "x"},
        TReadCase{"FirstKeyWins", "[kiwo]\nA=1\na=2\n", "kiwo", "A", "1"},
        TReadCase{"FirstSectionWins", "[kiwo]\nA=1\n[Kiwo]\nA=2\nB=3\n", "kiwo", "B",
                  std::nullopt},
        TReadCase{"BlanksAroundEquals", "[kiwo]\n  A \t=  v w \t\n", "kiwo", "A", "v w"},
        TReadCase{"ControlCharsAreBlanks", "\x01[kiwo]\x1f\n\x02" "A=\x03v\x1f\n", "kiwo", "A",
                  "v"},
        TReadCase{"SplitAtFirstEquals", "[kiwo]\nA=b=c\n", "kiwo", "A", "b=c"},
        TReadCase{"DoubleQuotes", "[kiwo]\nA=\"Pause\"\n", "kiwo", "A", "Pause"},
        TReadCase{"SingleQuotes", "[kiwo]\nA=' x '\n", "kiwo", "A", " x "},
        TReadCase{"QuoteAtOneEnd", "[kiwo]\nA=\"Pause\n", "kiwo", "A", "\"Pause"},
        TReadCase{"MixedQuotes", "[kiwo]\nA=\"x'\n", "kiwo", "A", "\"x'"},
        TReadCase{"LoneQuote", "[kiwo]\nA=\"\n", "kiwo", "A", "\""},
        TReadCase{"TwoQuotes", "[kiwo]\nA=\"\"\n", "kiwo", "A", ""},
        TReadCase{"CommentIsNoKey", "[kiwo]\n;A=1\n", "kiwo", ";A", std::nullopt},
        TReadCase{"LineWithoutEquals", "[kiwo]\nA\n", "kiwo", "A", std::nullopt},
        TReadCase{"KeyBeforeAnySection", "A=1\n[kiwo]\n", "kiwo", "A", std::nullopt},
        TReadCase{"OldMacLineEnds", "[kiwo]\rA=1\rB=2", "kiwo", "B", "2"}),
    CaseName);

// Serializing normalizes blank lines and the spaces around "=", but keeps comments and the stray
// line.
TEST(IniWriteTest, RewriteKeepsOtherSectionsCommentsAndOrder) {
  TIniText ini = TIniText::Parse(
      "; top comment\r\n"
      "[Other]\r\n"
      "x = 1\r\n"
      "\r\n\r\n"
      "[kiwo]\r\n"
      "; my hotkeys\r\n"
      "Hotkey.Cycle = \"Pause\"\r\n"
      "cleanexit=1\r\n"
      "[Last]\r\n"
      "stray line\r\n");
  // The key matches regardless of case and the file's spelling stays, hence cleanexit=0.
  ini.Write("kiwo", "CleanExit", "0");
  ini.Write("kiwo", "SavedPlanGuid", "{X}");
  EXPECT_EQ(ini.Serialize(),
            "; top comment\r\n"
            "\r\n"
            "[Other]\r\n"
            "x=1\r\n"
            "\r\n"
            "[kiwo]\r\n"
            "; my hotkeys\r\n"
            "Hotkey.Cycle=\"Pause\"\r\n"
            "cleanexit=0\r\n"
            "SavedPlanGuid={X}\r\n"
            "\r\n"
            "[Last]\r\n"
            "stray line\r\n");
}

// Write stores the quotes as given and Read strips them, so '0' comes back as 0.
TEST(IniWriteTest, AppendsTheSectionWhenMissingAndStoresValueUnquoted) {
  TIniText ini = TIniText::Parse("[Other]\nx=1\n");
  ini.Write("kiwo", "CleanExit", "'0'");
  EXPECT_EQ(ini.Serialize(), "[Other]\r\nx=1\r\n\r\n[kiwo]\r\nCleanExit='0'\r\n");
  EXPECT_EQ(ini.Read("kiwo", "CleanExit"), "0");
}

// A comment gives up its line only if the text before its "=" is the key, ignoring case and outer
// blanks, and the section has no live key of that name.
TEST(IniWriteTest, AKeyNamedOnlyInACommentTakesThatLinesPlace) {
  struct TCase {
    const char* Before;
    const char* After;
  } cases[] = {
      // The template's commented key: written where the user reads of it.
      {"[kiwo]\r\n; about it\r\n; Hotkey.Cycle=Pause\r\nOther=1\r\n",
       "[kiwo]\r\n; about it\r\nHotkey.Cycle=F9\r\nOther=1\r\n"},
      {"[kiwo]\r\n;hotkey.cycle =Pause\r\n", "[kiwo]\r\nHotkey.Cycle=F9\r\n"},
      // A key that stands already is written over, its comment left alone.
      {"[kiwo]\r\n; Hotkey.Cycle=Pause\r\nHotkey.Cycle=F1\r\n", "[kiwo]\r\n; Hotkey.Cycle=Pause\r\nHotkey.Cycle=F9\r\n"},
      // A comment that only mentions the key, or names another, is kept.
      {"[kiwo]\r\n; set Hotkey.Cycle to change it\r\n; Hotkey.Cycle2=Alt+`\r\n",
       "[kiwo]\r\n; set Hotkey.Cycle to change it\r\n; Hotkey.Cycle2=Alt+`\r\nHotkey.Cycle=F9\r\n"},
      // Another section's comment is that section's.
      {"[other]\r\n; Hotkey.Cycle=Pause\r\n\r\n[kiwo]\r\n",
       "[other]\r\n; Hotkey.Cycle=Pause\r\n\r\n[kiwo]\r\nHotkey.Cycle=F9\r\n"},
  };
  for (const TCase& c : cases) {
    TIniText ini = TIniText::Parse(c.Before);
    ini.Write("kiwo", "Hotkey.Cycle", "F9");
    EXPECT_EQ(ini.Serialize(), c.After) << c.Before;
  }
}

TEST(IniWriteTest, EmptyValueKeepsTheKey) {
  TIniText ini;
  ini.Write("kiwo", "SavedPlanGuid", "{A}");
  ini.Write("kiwo", "SavedPlanGuid", "");
  EXPECT_EQ(ini.Serialize(), "[kiwo]\r\nSavedPlanGuid=\r\n");
}

// The first output is compared with the second, not with the input, whose bare \n line ends become
// \r\n.
TEST(IniWriteTest, ReparsingTheOutputGivesTheSameFile) {
  TIniText ini = TIniText::Parse("junk\n[a]\n;c\nk=v\n[kiwo]\nA=\"q\"\n");
  ini.Write("kiwo", "B", "2");
  std::string once = ini.Serialize();
  EXPECT_EQ(TIniText::Parse(once).Serialize(), once);
}

TEST(TrimBlanksTest, RemovesCodesBelow33AtBothEndsOnly) {
  EXPECT_EQ(TrimBlanks(" \t\x01 a b\x1f\r\n"), "a b");
  // Code 127 is a control character but not below 33, so it stays.
  EXPECT_EQ(TrimBlanks("\x7f" "a"), "\x7f" "a");
  EXPECT_EQ(TrimBlanks("   "), "");
}

TEST(SameTextAsciiTest, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameTextAscii("Hotkey.CYCLE", "hotkey.cycle"));
  // The second bytes differ by 0x20, just as ASCII cases do, so folding bytes beyond A to Z would
  // make them equal.
  EXPECT_FALSE(SameTextAscii("\xC3\x84", "\xC3\xA4"));  // Ä and ä stay apart
  EXPECT_FALSE(SameTextAscii("abc", "abcd"));
}
}  // namespace
