// The interface texts of the twelve languages, UTF-8, one file a language
// (strings/texts/*.inc) with one text per TStrKey in its order. A line
// break is stored as the two characters backslash and n; only skAboutBody
// holds them. "..." in menu captions is three full stops.
//
// The rows are read at compile time only, to check what kiwo.exe carries:
// each language's texts as one deflate stream (15 KB where the texts took
// 34 KB, and a table of pointers to them 8 KB more).
#include "strings/UStrings.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "common/UInflate.h"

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

// The texts of one language, one after the other and each ended by a NUL,
// packed by scripts/pack-texts.py at build time.
struct TPackedRow {
  const unsigned char* Bytes;
  std::size_t Size;
  std::size_t Unpacked;
};
#include "UTextsPacked.inc"
static_assert(std::size(PackedRows) == LangCount, "one packed row a language");

// Room for the longest language's texts when the build checks them.
struct TCheckBuffer {
  char Data[8192]{};
  std::size_t Count = 0;
  constexpr std::size_t size() const { return Count; }
  constexpr char operator[](std::size_t At) const { return Data[At]; }
  constexpr void push_back(char C) {
    if (Count < sizeof Data) Data[Count] = C;
    ++Count;  // past the room: counted, and the row no longer matches
  }
};

constexpr bool UnpacksToItsRow(std::size_t Lang) {
  TCheckBuffer unpacked;
  const TPackedRow& row = PackedRows[Lang];
  if (!Inflate::Unpack(row.Bytes, row.Size, unpacked) || unpacked.Count != row.Unpacked ||
      unpacked.Count > sizeof unpacked.Data)
    return false;
  std::size_t at = 0;
  for (const char* text : Rows[Lang]) {
    for (const char* c = text;; ++c) {
      if (at >= unpacked.Count || unpacked.Data[at++] != *c) return false;
      if (*c == '\0') break;
    }
  }
  return at == unpacked.Count;
}

// One assertion a language: one that unpacks all twelve passes clang's limit
// of constexpr steps (the fuzzers' build).
#define KIWO_CHECK_ROW(Lang) \
  static_assert(UnpacksToItsRow(Lang), "a packed row is not the texts the compiler reads from strings/texts")
KIWO_CHECK_ROW(lEn);
KIWO_CHECK_ROW(lRu);
KIWO_CHECK_ROW(lDe);
KIWO_CHECK_ROW(lFr);
KIWO_CHECK_ROW(lEs);
KIWO_CHECK_ROW(lIt);
KIWO_CHECK_ROW(lPt);
KIWO_CHECK_ROW(lJa);
KIWO_CHECK_ROW(lKo);
KIWO_CHECK_ROW(lZh);
KIWO_CHECK_ROW(lPl);
KIWO_CHECK_ROW(lTr);
#undef KIWO_CHECK_ROW

struct TUnpackedRow {
  std::string Text;
  std::array<std::uint16_t, StrKeyCount> At{};
};

// A language is unpacked the first time one of its texts is asked for and
// kept until Kiwo ends: what it hands out points into it. Kiwo speaks one
// language at a time; only the translators' check reads all twelve.
const TUnpackedRow& Unpacked(std::size_t Lang) {
  static std::array<std::optional<TUnpackedRow>, LangCount> rows;
  std::optional<TUnpackedRow>& row = rows[Lang];
  if (!row) {
    row.emplace();
    const TPackedRow& packed = PackedRows[Lang];
    row->Text.reserve(packed.Unpacked);
    Inflate::Unpack(packed.Bytes, packed.Size, row->Text);  // checked above, when Kiwo was built
    std::size_t at = 0;
    for (auto& start : row->At) {
      start = static_cast<std::uint16_t>(at);
      at = row->Text.find('\0', at) + 1;
    }
  }
  return *row;
}
}  // namespace

const char* TranslatedText(std::size_t Lang, std::size_t Key) {
  const TUnpackedRow& row = Unpacked(Lang);
  return row.Text.c_str() + row.At[Key];
}

TTranslationTable TranslationTable() {
  TTranslationTable table;
  for (std::size_t lang = 0; lang < LangCount; ++lang)
    for (std::size_t key = 0; key < StrKeyCount; ++key) table[lang][key] = TranslatedText(lang, key);
  return table;
}
