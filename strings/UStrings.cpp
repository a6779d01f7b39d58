/*
 * Picks the interface language, hands out its texts and checks a whole translation table.
 * SetLanguage stores its choice in CurrentLang, which GetString reads at every call, so a text
 * fetched earlier keeps its old language. When no name matches, the choice falls to the language
 * id from GUILanguageSource, so a replacement source must be set before SetLanguage runs.
 * CheckStrings and DumpStrings work on the table they are given and leave CurrentLang alone.
 */
#include "strings/UStrings.h"

#include <cfenv>
#include <cmath>

#include "settings/UFileSystem.h"
#include "common/UText.h"


const std::array<const char*, LangCount> LangCodes = {
    "en", "ru", "de", "fr", "es", "it", "pt-br", "ja", "ko", "zh-cn", "pl", "tr"};

// Made from the same key list as TStrKey, so a name's index is its key's value.
#define KIWO_STR_NAME(Key, TakesArg, Balloon) #Key,
const std::array<const char*, StrKeyCount> StrKeyNames = {KIWO_STR_KEYS(KIWO_STR_NAME)};
#undef KIWO_STR_NAME

TLang CurrentLang = lEn;

namespace {
// Never null: SetUILanguageSource puts SystemUILanguage in place of a null pointer, so
// LangFromWindowsUI calls it untested.
TUILanguageSource GUILanguageSource = SystemUILanguage;

// Limits of the check, in UTF-16 units.
constexpr std::size_t BalloonLimit = 255;
// Room kept for the list that replaces "%s" in skHotkeyConflict, which leaves 255 - 100 = 155
// units for the text itself.
constexpr std::size_t HotkeyListAllowance = 100;
constexpr std::size_t TipFixedChars = 19;  // "Kiwo — ", " (", h:mm:ss up to 8, " ", ")"
constexpr std::size_t TipCap = 127;

bool IsBalloonKey(std::size_t Key) { return Key < StrKeyCount && StrKeyIsBalloon[Key]; }

void AddProblem(std::string& Problems, std::size_t Lang, std::size_t Key,
                const std::string& Message) {
  Problems += LangCodes[Lang];
  Problems += ' ';
  Problems += StrKeyNames[Key];
  Problems += ": ";
  Problems += Message;
  Problems += "\r\n";
}
}  // namespace

// Only a backslash directly followed by n is converted; any other backslash, even one at the very
// end, is copied. Two characters become two, so the reserved size is exact.
std::string GetString(TStrKey Key) {
  std::string_view stored = TranslatedText(CurrentLang, Key);
  std::string text;
  text.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\\' && i + 1 < stored.size() && stored[i + 1] == 'n') {
      text += "\r\n";
      ++i;
    } else {
      text += stored[i];
    }
  }
  return text;
}

const std::array<const char*, LangCount> LangOwnNames = {
    "English", "Русский", "Deutsch", "Français", "Español", "Italiano", "Português (Brasil)",
    "日本語", "한국어", "中文（简体）", "Polski", "Türkçe"};

namespace {
// Each language's names a user may write instead of its code: the English
// one and the language's own (capitalised or not), in the order of TLang.
const std::array<std::array<const char*, 3>, LangCount> LangNames = {{
    {"english", "english", "english"},
    {"russian", "русский", "Русский"},
    {"german", "deutsch", "deutsch"},
    {"french", "français", "Français"},
    {"spanish", "español", "Español"},
    {"italian", "italiano", "italiano"},
    {"portuguese", "português", "Português"},
    {"japanese", "日本語", "日本語"},
    {"korean", "한국어", "한국어"},
    {"chinese", "中文", "中文"},
    {"polish", "polski", "polski"},
    {"turkish", "türkçe", "Türkçe"},
}};
}  // namespace

namespace {
// Returns LangCount when nothing matches; an empty Code ends the loop before its first pass. The
// comparison folds ASCII letters only, which is why LangNames spells out "русский" and "Русский"
// separately.
std::size_t LanguageNamed(const std::string& Code) {
  for (std::size_t lang = 0; lang < LangCount && !Code.empty(); ++lang) {
    bool named = SameTextAscii(Code, LangCodes[lang]);
    for (const char* name : LangNames[lang]) named = named || SameTextAscii(Code, name);
    if (named) return lang;
  }
  return LangCount;
}
}  // namespace

bool KnownLanguage(const std::string& Code) { return LanguageNamed(Code) < LangCount; }

void SetLanguage(const std::string& Code) {
  std::size_t lang = LanguageNamed(Code);
  CurrentLang = lang < LangCount ? static_cast<TLang>(lang) : LangFromWindowsUI();
}

TLang LangFromLanguageId(std::uint16_t LangId) {
  // Only the primary language counts: Traditional Chinese gets the
  // Simplified texts, Portuguese of Portugal the Brazilian ones.
  switch (LangId & 0x3FF) {
    // The mask keeps the low ten bits: 0x0416 and 0x0816 both give 0x16 and so lPt, while 0x0409
    // gives 0x09 and ends at the default.
    case 0x04: return lZh;
    case 0x07: return lDe;
    case 0x0A: return lEs;
    case 0x0C: return lFr;
    case 0x10: return lIt;
    case 0x11: return lJa;
    case 0x12: return lKo;
    case 0x15: return lPl;
    case 0x16: return lPt;
    case 0x19: return lRu;
    case 0x1F: return lTr;
    default: return lEn;
  }
}

TLang LangFromWindowsUI() { return LangFromLanguageId(GUILanguageSource()); }

void SetUILanguageSource(TUILanguageSource Source) {
  GUILanguageSource = Source != nullptr ? Source : SystemUILanguage;
}

// Counts lead bytes without decoding, so the text must be valid UTF-8: "日本語" is nine bytes and
// three units.
std::size_t Utf16Length(std::string_view Text) {
  std::size_t units = 0;
  for (unsigned char c : Text) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // a four-byte sequence needs a surrogate pair
  }
  return units;
}

int CountPlaceholders(std::string_view Text) {
  int count = 0;
  for (std::size_t pos = Text.find("%s"); pos != std::string_view::npos;
       pos = Text.find("%s", pos + 2))
    ++count;
  return count;
}

// For example, 10 units allow 13 + 8 = 21, and 5 units give 6.5, rounded to 6, so 14.
int LengthBudget(std::size_t EnglishLength) {
  // nearbyint rounds an exact half to the even neighbour in the default mode.
  return static_cast<int>(std::nearbyint(static_cast<double>(EnglishLength) * 1.3)) + 8;
}

// English is the yardstick for length, placeholders and line breaks, so those tests run for the
// other languages only; the balloon and tray tip limits hold for English too. One text can yield
// several problem lines.
std::string CheckStrings(const TTranslationTable& Table) {
  std::string problems;
  std::string message;
  for (std::size_t lang = 0; lang < LangCount; ++lang) {
    std::size_t longestCaption = 0;
    for (std::size_t key = 0; key < StrKeyCount; ++key) {
      // A table made by hand (a translator's) may lack a text: a finding,
      // never a crash.
      if (Table[lang][key] == nullptr) {
        AddProblem(problems, lang, key, "missing text");
        continue;
      }
      std::string_view text = Table[lang][key];
      std::size_t n = Utf16Length(text);
      // The keys up to skHighPerf are the five mode captions; the longest one is kept for the tray
      // tip sum below.
      if (key <= skHighPerf && n > longestCaption) longestCaption = n;
      // Without an English text there is nothing to compare with; that gap is already reported
      // under "en".
      if (lang != lEn && Table[lEn][key] != nullptr) {
        std::string_view english = Table[lEn][key];
        std::size_t e = Utf16Length(english);
        int budget = LengthBudget(e);
        if (n > static_cast<std::size_t>(budget)) {
          message = std::to_string(n) + " chars, budget " + std::to_string(budget) + " (en " +
                    std::to_string(e) + ")";
          AddProblem(problems, lang, key, message);
        }
        if (CountPlaceholders(text) != CountPlaceholders(english))
          AddProblem(problems, lang, key, "%s placeholder count differs from en");
        if (key != skAboutBody && text.find("\\n") != std::string_view::npos)
          AddProblem(problems, lang, key, "line break in a one-line string");
      }
      if (IsBalloonKey(key) &&
          n + (key == skHotkeyConflict ? HotkeyListAllowance : 0) > BalloonLimit) {
        message = "balloon would exceed " + std::to_string(BalloonLimit) + " chars";
        AddProblem(problems, lang, key, message);
      }
    }
    // The worst tip of this language: its longest caption, its skLeft text and the fixed parts.
    // With 60 and 50 units that is 60 + 50 + 19 = 129, over the cap of 127. A missing skLeft
    // counts as empty here, having been reported in the loop.
    std::size_t tip = longestCaption + Utf16Length(Table[lang][skLeft] ? Table[lang][skLeft] : "") + TipFixedChars;
    if (tip > TipCap) {
      message = "tray tip would reach " + std::to_string(tip) + " chars, cap " + std::to_string(TipCap);
      AddProblem(problems, lang, skLeft, message);
    }
  }
  return problems;
}

// True means problems were found, not that the write succeeded. The dump is written in either
// case, with the findings at its end.
bool DumpStrings(const std::string& Path, const TTranslationTable& Table) {
  std::string problems = CheckStrings(Table);
  std::string out;
  for (std::size_t lang = 0; lang < LangCount; ++lang) {
    out += "=== ";
    out += LangCodes[lang];
    out += " ===\r\n";
    for (std::size_t key = 0; key < StrKeyCount; ++key) {
      // A missing text still gets its empty line, so a key keeps the same position in every
      // language's block.
      if (Table[lang][key] != nullptr) out += Table[lang][key];
      out += "\r\n";
    }
  }
  out += "=== check ===\r\n";
  out += problems.empty() ? std::string("OK\r\n") : problems;
  WriteFileAtomic(Path, out);
  return !problems.empty();
}
