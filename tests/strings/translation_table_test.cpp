/*
 * Checks the shipped translations, language by language, against rules on blanks, placeholders,
 * dashes, menu captions and line breaks. TranslatedText gives a text as stored, while GetString
 * depends on CurrentLang and returns real CR LF breaks. Tests that loop over GetString therefore
 * set CurrentLang for each language and put English back at the end. Where adds the language code
 * and key name to a failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "strings/UStrings.h"

namespace {
// The cast matters where char is signed: a UTF-8 byte such as 0xE3 would be -29 and count as
// blank.
bool IsBlankByte(char c) { return static_cast<unsigned char>(c) < 33; }

std::string Cell(std::size_t lang, std::size_t key) { return TranslatedText(lang, key); }

std::string Where(std::size_t lang, std::size_t key) {
  return std::string(LangCodes[lang]) + " " + StrKeyNames[key];
}

TEST(TranslationTableTest, EveryTextIsNonEmptyAndUntrimmable) {
  for (std::size_t lang = 0; lang < LangCount; ++lang) {
    for (std::size_t key = 0; key < StrKeyCount; ++key) {
      std::string text = Cell(lang, key);
      // Stops here on an empty text, since front() and back() need at least one character.
      ASSERT_FALSE(text.empty()) << Where(lang, key);
      EXPECT_FALSE(IsBlankByte(text.front()) || IsBlankByte(text.back())) << Where(lang, key);
      // The only blank inside is the ordinary space: no tab, no no-break space.
      EXPECT_EQ(text.find('\t'), std::string::npos) << Where(lang, key);
      EXPECT_EQ(text.find("\xC2\xA0"), std::string::npos) << Where(lang, key);
    }
  }
}

TEST(TranslationTableTest, PlaceholderStandsOnceInTheTextsThatTakeOne) {
  for (std::size_t lang = 0; lang < LangCount; ++lang) {
    for (std::size_t key = 0; key < StrKeyCount; ++key) {
      bool takesOne = StrKeyTakesArg[key];
      EXPECT_EQ(CountPlaceholders(Cell(lang, key)), takesOne ? 1 : 0)
          << Where(lang, key);
    }
  }
}

TEST(TranslationTableTest, EmDashesHaveABlankOnEachSide) {
  const std::string dash = "\xE2\x80\x94";
  for (std::size_t lang = 0; lang < LangCount; ++lang) {
    for (std::size_t key = 0; key < StrKeyCount; ++key) {
      std::string text = Cell(lang, key);
      for (std::size_t p = text.find(dash); p != std::string::npos; p = text.find(dash, p + 1)) {
        // Keeps p - 1 from wrapping below zero for a dash at the very start.
        ASSERT_GT(p, 0u) << Where(lang, key);
        EXPECT_EQ(text[p - 1], ' ') << Where(lang, key);
        // The dash takes three bytes. If it ends the text, index p + 3 is the terminating null, so
        // the check fails without reading past the string.
        EXPECT_EQ(text[p + 3], ' ') << Where(lang, key);
      }
    }
  }
}

TEST(TranslationTableTest, MenuCaptionsEndInThreeFullStops) {
  for (std::size_t lang = 0; lang < LangCount; ++lang) {
    for (std::size_t key : {skAbout, skAutostart}) {
      std::string text = Cell(lang, key);
      EXPECT_EQ(text.substr(text.size() - 3), "...") << Where(lang, key);
      EXPECT_EQ(text.find("\xE2\x80\xA6"), std::string::npos) << Where(lang, key);
    }
    EXPECT_NE(Cell(lang, skAbout).find("Kiwo"), std::string::npos) << LangCodes[lang];
  }
}

TEST(TranslationTableTest, AboutTextHasFiveLinesTheFourthEmpty) {
  for (std::size_t lang = 0; lang < LangCount; ++lang) {
    CurrentLang = static_cast<TLang>(lang);
    std::string body = GetString(skAboutBody);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t p = body.find("\r\n"); p != std::string::npos; p = body.find("\r\n", start)) {
      lines.push_back(body.substr(start, p - start));
      start = p + 2;
    }
    // The last line has no break after it, so the loop leaves it over.
    lines.push_back(body.substr(start));
    ASSERT_EQ(lines.size(), 5u) << LangCodes[lang];
    EXPECT_EQ(lines[0].rfind("Kiwo \xE2\x80\x94 ", 0), 0u) << LangCodes[lang];
    EXPECT_TRUE(lines[3].empty()) << LangCodes[lang];
    // The full-width question mark is three bytes long, so back() would see only its last byte.
    bool question = lines[4].back() == '?' || lines[4].ends_with("\xEF\xBC\x9F");  // ？
    EXPECT_TRUE(question) << LangCodes[lang];
    EXPECT_NE(lines[4].find("Kiwo"), std::string::npos) << LangCodes[lang];
    // Holds only if the first LF in the body belongs to the first CR LF.
    EXPECT_EQ(body.find('\n'), body.find("\r\n") + 1) << "line breaks are CR LF";
  }
  CurrentLang = lEn;
}

TEST(TranslationTableTest, OtherKeysAreOneLine) {
  for (std::size_t lang = 0; lang < LangCount; ++lang) {
    CurrentLang = static_cast<TLang>(lang);
    // Covers the keys numbered below skAboutBody; a key placed after it would not be tested here.
    for (std::size_t key = 0; key < skAboutBody; ++key) {
      EXPECT_EQ(GetString(static_cast<TStrKey>(key)).find_first_of("\r\n"), std::string::npos)
          << Where(lang, key);
    }
  }
  CurrentLang = lEn;
}

TEST(TranslationTableTest, EnglishAboutTextIs188Units) {
  // A stored break is backslash and n, two units, just as long as the CR LF it becomes.
  EXPECT_EQ(Utf16Length(TranslatedText(lEn, skAboutBody)), 188u);
}

TEST(TranslationTableTest, SpotChecksOfTheTrickiestTexts) {
  EXPECT_STREQ(TranslatedText(lJa, skAbout), "Kiwo \xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6...");
  // The literal is split because a hex escape takes in each hex digit that follows, and the final
  // e is one.
  EXPECT_STREQ(TranslatedText(lFr, skEndOfDay),
               "Jusqu'\xC3\xA0 la fin de la journ\xC3\xA9" "e");
  EXPECT_STREQ(TranslatedText(lTr, skHotkeyConflict),
               "%s k\xC4\xB1sayolu ba\xC5\x9Fka bir uygulamada kullan\xC4\xB1l\xC4\xB1yor.");
  EXPECT_STREQ(TranslatedText(lZh, skTimerExpired),
               "\xE4\xBC\x9A\xE8\xAF\x9D\xE8\xAE\xA1\xE6\x97\xB6\xE5\x99\xA8\xE5\xB7\xB2\xE7\xBB\x93"
               "\xE6\x9D\x9F \xE2\x80\x94 \xE6\xA8\xA1\xE5\xBC\x8F\xE5\xB7\xB2\xE5\x85\xB3\xE9\x97\xAD"
               "\xE3\x80\x82");
  EXPECT_STREQ(TranslatedText(lEn, skPlanUnavailable),
               "Windows could not activate this mode \xE2\x80\x94 the power plan may not exist on "
               "this PC.");
  EXPECT_STREQ(TranslatedText(lPt, skAutostart), "Iniciar com o Windows...");
  EXPECT_STREQ(TranslatedText(lKo, sk30m), "30\xEB\xB6\x84");
}

TEST(GetStringTest, EnglishBeforeAnyChoiceAndPlaceholderKept) {
  // Set outright, since CurrentLang is global and may hold an earlier test's choice.
  CurrentLang = lEn;
  EXPECT_EQ(GetString(skHotkeyConflict), "Hotkey %s is used by another app.");
  EXPECT_EQ(GetString(skLeft), "left");
}
}  // namespace
