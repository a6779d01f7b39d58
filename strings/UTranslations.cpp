// The interface texts of the twelve languages, UTF-8, one file a language
// (strings/texts/*.inc) with one text per TStrKey in its order. A line
// break is stored as the two characters backslash and n; only skAboutBody
// holds them. "..." in menu captions is three full stops.
//
// The rows are read at compile time only: kiwo.exe carries every text once,
// one after the other, and a 16-bit offset for each (2 KB where a table of
// pointers took 8 KB and 2 KB of relocations).
#include "strings/UStrings.h"

#include <cstdint>

namespace {
// One row a language: a row short or long by one text does not compile.
template <typename... TTexts>
constexpr std::array<const char*, StrKeyCount> Row(TTexts... Texts) {
  static_assert(sizeof...(TTexts) == StrKeyCount, "a row holds one text per TStrKey, in its order");
  return {Texts...};
}

constexpr TTranslationTable Rows = {{
#include "strings/texts/en.inc"
#include "strings/texts/ru.inc"
#include "strings/texts/de.inc"
#include "strings/texts/fr.inc"
#include "strings/texts/es.inc"
#include "strings/texts/it.inc"
#include "strings/texts/pt.inc"
#include "strings/texts/ja.inc"
#include "strings/texts/ko.inc"
#include "strings/texts/zh.inc"
#include "strings/texts/pl.inc"
#include "strings/texts/tr.inc"
}};

constexpr std::size_t Length(const char* Text) {
  std::size_t n = 0;
  while (Text[n] != '\0') ++n;
  return n;
}

constexpr std::size_t PackedBytes() {
  std::size_t n = 0;
  for (const auto& row : Rows)
    for (const char* text : row) n += Length(text) + 1;
  return n;
}
static_assert(PackedBytes() <= 0xFFFF, "the offsets are 16 bits");

struct TPacked {
  std::array<char, PackedBytes()> Text{};
  std::array<std::uint16_t, LangCount * StrKeyCount> At{};
};

constexpr TPacked Pack() {
  TPacked packed;
  std::size_t at = 0;
  for (std::size_t lang = 0; lang < LangCount; ++lang)
    for (std::size_t key = 0; key < StrKeyCount; ++key) {
      packed.At[lang * StrKeyCount + key] = static_cast<std::uint16_t>(at);
      for (const char* c = Rows[lang][key]; *c != '\0'; ++c) packed.Text[at++] = *c;
      packed.Text[at++] = '\0';
    }
  return packed;
}

constexpr TPacked Packed = Pack();
}  // namespace

const char* TranslatedText(std::size_t Lang, std::size_t Key) {
  return Packed.Text.data() + Packed.At[Lang * StrKeyCount + Key];
}

TTranslationTable TranslationTable() {
  TTranslationTable table;
  for (std::size_t lang = 0; lang < LangCount; ++lang)
    for (std::size_t key = 0; key < StrKeyCount; ++key) table[lang][key] = TranslatedText(lang, key);
  return table;
}
