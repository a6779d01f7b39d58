/*
 * Checks how a language code or name, or failing that the Windows UI language id, ends up as
 * CurrentLang. The fixture hands SetUILanguageSource a function that returns GUILang, so a test
 * steers the fallback by assigning GUILang before it calls SetLanguage or LangFromWindowsUI.
 * TearDown puts CurrentLang back to English because it is global and outlives a test.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "strings/UStrings.h"

namespace {
std::uint16_t GUILang = 0x0409;
std::uint16_t FakeUILanguage() { return GUILang; }

class LanguageChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUILanguageSource(FakeUILanguage); }
  void TearDown() override {
    SetUILanguageSource(nullptr);
    CurrentLang = lEn;
  }
};

TEST_F(LanguageChoiceTest, CodesAndNamesMatchWholeIgnoringAsciiCase) {
  GUILang = 0x0419;  // Russian, so a miss is visible
  struct {
    const char* Code;
    TLang Expected;
  } cases[] = {
      {"en", lEn},   {"EN", lEn},    {"En", lEn},    {"de", lDe},   {"PT-BR", lPt},
      {"Pt-Br", lPt}, {"ZH-CN", lZh}, {"tr", lTr},   {"ja", lJa},
      // The English and the language's own names.
      {"english", lEn}, {"German", lDe}, {"DEUTSCH", lDe}, {"Français", lFr}, {"français", lFr},
      {"Türkçe", lTr},  {"日本語", lJa},  {"portuguese", lPt}, {"Polski", lPl},
      // No match: the Windows language decides.
      {"pt", lRu},   {"zh", lRu},    {"pt_BR", lRu}, {"engl", lRu}, {" de", lRu},
      {"de ", lRu},  {"", lRu}, {"FRANÇAIS", lRu},
  };
  for (const auto& c : cases) {
    // Start from English, or a match left over from the case before could pass for this one.
    CurrentLang = lEn;
    SetLanguage(c.Code);
    EXPECT_EQ(CurrentLang, c.Expected) << "'" << c.Code << "'";
  }
}

TEST_F(LanguageChoiceTest, WindowsLanguageMapsByPrimaryLanguageOnly) {
  struct {
    std::uint16_t Id;
    TLang Expected;
  } cases[] = {
      {0x0404, lZh}, {0x0804, lZh}, {0x0407, lDe}, {0x0C0A, lEs}, {0x040C, lFr}, {0x0410, lIt},
      {0x0411, lJa}, {0x0412, lKo}, {0x0415, lPl}, {0x0416, lPt}, {0x0816, lPt}, {0x0419, lRu},
      {0x041F, lTr}, {0x0409, lEn}, {0x0809, lEn}, {0x0413, lEn}, {0x0422, lEn}, {0x0000, lEn},
  };
  for (const auto& c : cases) {
    // Only the low ten bits name the primary language: 0x0416 and 0x0816 both give 0x16, so both
    // map to lPt. The second check sends the same id through the fake source.
    EXPECT_EQ(LangFromLanguageId(c.Id), c.Expected) << std::hex << c.Id;
    GUILang = c.Id;
    EXPECT_EQ(LangFromWindowsUI(), c.Expected) << std::hex << c.Id;
  }
}

TEST_F(LanguageChoiceTest, ChosenLanguageFeedsGetString) {
  SetLanguage("ja");
  EXPECT_EQ(GetString(skAbout), "Kiwo \xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6...");
}
}  // namespace
