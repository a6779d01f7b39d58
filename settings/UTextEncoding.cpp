/*
 * Turns a file's bytes into 8-bit text and back, taking the byte-order mark as the sole evidence
 * of the form. DecodeText strips the mark and returns the form beside the text; handing that form
 * to EncodeText puts the mark and the byte order back. UTF-16 passes through code points in both
 * directions, while unmarked bytes are copied unchanged.
 */
#include "settings/UTextEncoding.h"

#include <cstdint>

#include "common/UText.h"

namespace {
constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LEMark = "\xFF\xFE";
constexpr std::string_view Utf16BEMark = "\xFE\xFF";
constexpr char32_t Replacement = 0xFFFD;

std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndian) {
  auto unit = [&](std::size_t i) -> char16_t {
    auto b0 = static_cast<unsigned char>(Bytes[i]);
    auto b1 = static_cast<unsigned char>(Bytes[i + 1]);
    return static_cast<char16_t>(BigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  };
  std::string out;
  std::size_t count = Bytes.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    char16_t u = unit(2 * i);
    // A high half counts only with a low half right behind it: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = U+1F600, and the extra step of i passes over the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      char16_t low = unit(2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? Replacement : u);
  }
  // An odd last byte is half a unit and leaves one U+FFFD.
  if (Bytes.size() % 2 != 0) AppendUtf8(out, Replacement);
  return out;
}

// The next code point of UTF-8 text at Pos, which it moves on; U+FFFD for a
// byte that starts no valid sequence.
char32_t NextCodePoint(std::string_view Text, std::size_t& Pos) {
  auto lead = static_cast<unsigned char>(Text[Pos++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
  // The test for a negative count must come before the cast, which would turn -1 into a huge size.
  if (lead >= 0xF5 || extra < 0 || Pos + static_cast<std::size_t>(extra) > Text.size())
    return Replacement;
  char32_t c = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    auto next = static_cast<unsigned char>(Text[Pos]);
    // Pos still stands on the offending byte, so the next call reads it as a lead: C3 41 gives
    // U+FFFD, then "A".
    if ((next & 0xC0) != 0x80) return Replacement;
    c = (c << 6) | (next & 0x3F);
    ++Pos;
  }
  return c;
}

std::string Utf8ToUtf16(std::string_view Text, bool BigEndian) {
  std::string out;
  auto put = [&](char16_t u) {
    char hi = static_cast<char>(u >> 8);
    char lo = static_cast<char>(u & 0xFF);
    out += BigEndian ? hi : lo;
    out += BigEndian ? lo : hi;
  };
  for (std::size_t pos = 0; pos < Text.size();) {
    char32_t c = NextCodePoint(Text, pos);
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D, its lower ten bits 0x200
      // give DE00.
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return out;
}
}  // namespace

TDecodedText DecodeText(std::string_view Bytes) {
  if (SubText(Bytes, 0, 3) == Utf8Mark)
    return {TTextEncoding::Utf8Bom, std::string(SubText(Bytes, 3))};
  if (SubText(Bytes, 0, 2) == Utf16LEMark)
    return {TTextEncoding::Utf16LE, Utf16ToUtf8(SubText(Bytes, 2), false)};
  if (SubText(Bytes, 0, 2) == Utf16BEMark)
    return {TTextEncoding::Utf16BE, Utf16ToUtf8(SubText(Bytes, 2), true)};
  return {TTextEncoding::Bytes, std::string(Bytes)};
}

std::string EncodeText(std::string_view Text, TTextEncoding Encoding) {
  switch (Encoding) {
    case TTextEncoding::Utf8Bom:
      return std::string(Utf8Mark) + std::string(Text);
    case TTextEncoding::Utf16LE:
      return std::string(Utf16LEMark) + Utf8ToUtf16(Text, false);
    case TTextEncoding::Utf16BE:
      return std::string(Utf16BEMark) + Utf8ToUtf16(Text, true);
    case TTextEncoding::Bytes:
      break;
  }
  return std::string(Text);
}
