/*
 * Tests the checks run over the translation table and the dump that writes the table and its
 * findings to a file. CheckStrings returns one line per problem, so an empty result means no
 * findings, and DumpStrings answers true when there are some. Tests break single cells in a
 * BrokenTable, which works on a copy of the shipped table. Where a test compares the whole report,
 * an extra finding fails it too.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/UFileSystem.h"
#include "strings/UStrings.h"
#include "support/TempDir.h"

namespace {
// A copy of the shipped table whose cells a test may break; the texts it sets
// live in Storage so the table's pointers stay valid.
class BrokenTable {
 public:
  BrokenTable() : Table(TranslationTable()) {}
  // Takes c_str() only after the move, because assigning may change the string's buffer. Table
  // then points into this object's own Storage, so the two must live together. Returning *this
  // lets calls be chained.
  BrokenTable& Set(TLang lang, TStrKey key, std::string text) {
    Storage[lang][key] = std::move(text);
    Table[lang][key] = Storage[lang][key].c_str();
    return *this;
  }
  TTranslationTable Table;

 private:
  std::string Storage[LangCount][StrKeyCount];
};

// n units of ASCII text.
std::string Units(std::size_t n, char c = 'x') { return std::string(n, c); }

TEST(StringCheckTest, ShippedTableIsClean) { EXPECT_EQ(CheckStrings(), ""); }

TEST(StringCheckTest, BudgetsRoundHalfToEven) {
  struct {
    std::size_t English;
    int Budget;
  } cases[] = {{0, 8}, {4, 13}, {5, 14}, {10, 21}, {15, 28}, {25, 40}, {16, 29}, {188, 252}};
  for (const auto& c : cases) EXPECT_EQ(LengthBudget(c.English), c.Budget) << c.English;
}

TEST(StringCheckTest, LengthsAreUtf16Units) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  // The table keeps a line break as a backslash and an n, so this is four separate characters.
  EXPECT_EQ(Utf16Length("\\n%s"), 4u);
  EXPECT_EQ(Utf16Length("\xE2\x80\x94"), 1u);                 // em dash, 3 bytes
  EXPECT_EQ(Utf16Length(TranslatedText(lJa, skKeepScreenOn)), 8u);  // 24 bytes
  EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2u);             // beyond the BMP
}

TEST(StringCheckTest, PlaceholderCounting) {
  struct {
    const char* Text;
    int Count;
  } cases[] = {{"", 0}, {"%s", 1}, {"%%s", 1}, {"%S", 0}, {"%s%s", 2}, {"%ss", 1}, {"a %s b", 1}};
  // Counting is a plain, case-sensitive match of %s, not printf parsing, which is why %%s counts
  // as one and %S as none.
  for (const auto& c : cases) EXPECT_EQ(CountPlaceholders(c.Text), c.Count) << c.Text;
}

TEST(StringCheckTest, OverBudgetGivesTheExactLine) {
  BrokenTable t;
  // English has 16 units here: 1.3 * 16 + 8 = 28.8, rounded to 29, so 30 is one too many.
  t.Set(lFr, skEndOfDay, Units(30));
  EXPECT_EQ(CheckStrings(t.Table), "fr skEndOfDay: 30 chars, budget 29 (en 16)\r\n");
  t.Set(lFr, skEndOfDay, Units(29));
  EXPECT_EQ(CheckStrings(t.Table), "") << "a text exactly at its budget passes";
}

TEST(StringCheckTest, PlaceholderMismatches) {
  const char* bad[] = {"%s %s x", "no placeholder", "Hotkey %S x"};
  for (const char* text : bad) {
    BrokenTable t;
    t.Set(lDe, skHotkeyConflict, text);
    EXPECT_EQ(CheckStrings(t.Table), "de skHotkeyConflict: %s placeholder count differs from en\r\n")
        << text;
  }
  BrokenTable t;
  t.Set(lIt, skExit, "Esci %s");
  EXPECT_EQ(CheckStrings(t.Table), "it skExit: %s placeholder count differs from en\r\n");
}

TEST(StringCheckTest, LineBreakOnlyInTranslatedOneLineTexts) {
  BrokenTable t;
  t.Set(lPl, skTimer, "Licz\\nnik");
  t.Set(lEn, skTimer, "Ti\\nmer");  // English is never compared with itself
  // Five breaks draw no finding because skAboutBody is exempt from the one-line rule.
  t.Set(lPl, skAboutBody, "a\\nb\\nc\\nd\\ne\\nf");
  EXPECT_EQ(CheckStrings(t.Table), "pl skTimer: line break in a one-line string\r\n");
}

TEST(StringCheckTest, BalloonLimitsWithTheHotkeyAllowance) {
  BrokenTable t;
  // The conflict text is held to 155 units, 100 fewer than the plain balloon limit of 255: 155 +
  // 100 just fits and 156 + 100 does not. English grows too, so the Russian text stays within its
  // length budget.
  t.Set(lEn, skHotkeyConflict, "%s" + Units(153));  // 155 units
  t.Set(lRu, skHotkeyConflict, "%s" + Units(153));
  EXPECT_EQ(CheckStrings(t.Table), "");
  t.Set(lEn, skHotkeyConflict, "%s" + Units(154));  // 156 units
  t.Set(lRu, skHotkeyConflict, "%s" + Units(154));
  EXPECT_EQ(CheckStrings(t.Table),
            "en skHotkeyConflict: balloon would exceed 255 chars\r\n"
            "ru skHotkeyConflict: balloon would exceed 255 chars\r\n");

  BrokenTable other;
  other.Set(lEn, skTimerExpired, Units(255));
  EXPECT_EQ(CheckStrings(other.Table), "");
  other.Set(lEn, skTimerExpired, Units(256));
  EXPECT_EQ(CheckStrings(other.Table), "en skTimerExpired: balloon would exceed 255 chars\r\n");
}

TEST(StringCheckTest, TrayTipFromLongestCaptionAndLeftWord) {
  BrokenTable t;
  // English lengths are raised so no budget gets in the way of this test.
  t.Set(lEn, skHighPerf, Units(80)).Set(lEn, skLeft, Units(20));
  // The tip adds 19 units to the caption and the left word: 90 + 18 + 19 = 127 meets the cap, 90 +
  // 19 + 19 = 128 does not.
  t.Set(lRu, skHighPerf, Units(90)).Set(lRu, skLeft, Units(18));  // 108
  EXPECT_EQ(CheckStrings(t.Table), "");
  t.Set(lRu, skLeft, Units(19));  // 109
  EXPECT_EQ(CheckStrings(t.Table), "ru skLeft: tray tip would reach 128 chars, cap 127\r\n");
}

TEST(StringCheckTest, ProblemsComeByLanguageThenKeyThenTest) {
  BrokenTable t;
  // A text shorter than the English one breaks no rule, so tr has no line in the report.
  t.Set(lTr, skExit, "x");
  t.Set(lDe, skHotkeyConflict, Units(160));  // over budget and without %s
  t.Set(lDe, skTimer, "a\\nb");
  t.Set(lDe, skHighPerf, Units(36));
  // The tip line names skLeft but comes after the per-key lines of its language: 36 + 80 + 19 =
  // 135. The cells are set out of key order, so the report's order cannot come from the order of
  // these calls.
  t.Set(lDe, skLeft, Units(80));  // also over budget, and the tip
  EXPECT_EQ(CheckStrings(t.Table),
            "de skHighPerf: 36 chars, budget 29 (en 16)\r\n"
            "de skTimer: line break in a one-line string\r\n"
            "de skLeft: 80 chars, budget 13 (en 4)\r\n"
            "de skHotkeyConflict: 160 chars, budget 51 (en 33)\r\n"
            "de skHotkeyConflict: %s placeholder count differs from en\r\n"
            "de skHotkeyConflict: balloon would exceed 255 chars\r\n"
            "de skLeft: tray tip would reach 135 chars, cap 127\r\n");
}

TEST(StringDumpTest, ShippedTableDumpsEveryTextEndingOk) {
  TTempDir tmp;
  std::string path = tmp.File("kiwo-strings-dump.txt");
  WriteFileText(path, "old content that must go");
  EXPECT_FALSE(DumpStrings(path));
  std::string dump = ReadFileText(path);
  ASSERT_GE(dump.size(), 3u);
  EXPECT_NE(dump.substr(0, 3), "\xEF\xBB\xBF") << "no byte order mark";
  // One line per text also means that the breaks within skAboutBody are dumped as backslash and n.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < dump.size(); ++i) {
    if (dump[i] == '\n') {
      ++lines;
      EXPECT_EQ(dump[i - 1], '\r') << "bare LF at " << i;
    }
  }
  // Twelve headers and a text per key each, the check header and its verdict.
  EXPECT_EQ(lines, 12u * (1 + StrKeyCount) + 2);
  EXPECT_EQ(dump.substr(0, 10), "=== en ===");
  EXPECT_NE(dump.find("\r\n=== pt-br ===\r\n"), std::string::npos);
  EXPECT_NE(dump.find(std::string("\r\n") + TranslatedText(lTr, StrKeyCount - 1) + "\r\n=== check ===\r\nOK\r\n"),
            std::string::npos);
  EXPECT_TRUE(dump.ends_with("=== check ===\r\nOK\r\n"));
}

TEST(StringDumpTest, BrokenTableWritesItsProblemsAndAnswersTrue) {
  TTempDir tmp;
  BrokenTable t;
  t.Set(lFr, skEndOfDay, Units(30));
  EXPECT_TRUE(DumpStrings(tmp.File("d.txt"), t.Table));
  EXPECT_TRUE(ReadFileText(tmp.File("d.txt"))
                  .ends_with("=== check ===\r\nfr skEndOfDay: 30 chars, budget 29 (en 16)\r\n"));
}

// A translator's table without a text (an English one too): the dump and
// the check name it, and neither crashes.
TEST(StringDumpTest, AMissingTextIsAFindingNotACrash) {
  TTempDir tmp;
  BrokenTable t;
  // Written straight into Table because Set takes a std::string, which cannot hold a null pointer.
  t.Table[lDe][skProcessEnded] = nullptr;
  t.Table[lEn][skLeft] = nullptr;
  EXPECT_TRUE(DumpStrings(tmp.File("d.txt"), t.Table));
  std::string dump = ReadFileText(tmp.File("d.txt"));
  EXPECT_NE(dump.find("\r\nde skProcessEnded: missing text\r\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\r\nen skLeft: missing text\r\n"), std::string::npos);
}

TEST(StringDumpTest, UnwritableFileRaisesWithThePath) {
  TTempDir tmp;
  std::string path = tmp.Path() + "missing" + PathDelim + "dump.txt";
  try {
    DumpStrings(path);
    // Without this, a DumpStrings that returned normally would pass.
    FAIL() << "the dump should have failed";
  } catch (const EKiwoFileError& e) {
    EXPECT_EQ(e.Path(), path);
    EXPECT_FALSE(e.Reason().empty());
  }
}
}  // namespace
