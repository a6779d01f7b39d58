/*
 * Works on text as bytes: trimming, joining, splitting, reading and writing numbers, and filling
 * message templates. Letter case is handled at two levels: the ASCII functions fold a to z alone,
 * while file names are decoded to code points and folded through a wider table. Functions that
 * return a string build a new one; the two that append change the caller's. No state is kept
 * between calls, so order matters only for a decoder's position, which the caller holds and passes
 * back in.
 */
#include "common/UText.h"

namespace {
// The cast matters where char is signed: bytes of UTF-8 letters would be negative there and be
// trimmed as blanks. Control characters count as blank, NUL included.
bool IsBlank(char C) { return static_cast<unsigned char>(C) < 33; }

char UpperAsciiChar(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; }
}  // namespace

std::string TrimBlanks(std::string_view Text) {
  size_t first = 0;
  size_t last = Text.size();
  while (first < last && IsBlank(Text[first])) ++first;
  while (last > first && IsBlank(Text[last - 1])) --last;
  return std::string(SubText(Text, first, last - first));
}

// The sizes are summed first so that the text grows at most once. No part may view Text itself, as
// reserve can move its bytes.
void Append(std::string& Text, std::initializer_list<std::string_view> Parts) {
  std::size_t size = Text.size();
  for (std::string_view part : Parts) size += part.size();
  Text.reserve(size);
  for (std::string_view part : Parts) Text.append(part);
}

std::string Concat(std::initializer_list<std::string_view> Parts) {
  std::string text;
  Append(text, Parts);
  return text;
}

bool AllDigits(std::string_view Text) {
  if (Text.empty()) return false;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads up to the first character that is no digit, so "12ab" gives 12 and an empty text 0.
std::uint64_t DigitsValue(std::string_view Text) noexcept {
  std::uint64_t value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') break;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value sticks at the maximum instead of wrapping: after
    // 1844674407370955161 a 5 still fits, a 6 does not.
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    if (UpperAsciiChar(A[i]) != UpperAsciiChar(B[i])) return false;
  }
  return true;
}

// One code point of UTF-8 from At on; a byte that starts no valid sequence
// stands for itself, above every code point so that it never meets one.
char32_t NextCodePoint(std::string_view Text, std::size_t& At) {
  auto byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  unsigned char first = byte(At);
  std::size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
  if (length == 1 || length == 0 || At + length > Text.size()) {
    ++At;
    return length == 1 ? first : 0x110000 + first;
  }
  // The mask drops the length bits of the first byte: for C3 A9 it leaves 3, and the loop makes 3
  // * 64 + 0x29 = 0xE9.
  char32_t code = first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(At + i) & 0xC0) != 0x80) {
      // Steps over the first byte alone, so the byte that broke the sequence is read afresh as a
      // possible start.
      ++At;
      return 0x110000 + first;
    }
    code = (code << 6) | (byte(At + i) & 0x3F);
  }
  At += length;
  return code;
}

void AppendUtf8(std::string& Text, char32_t Code) {
  if (Code < 0x80) {
    Text += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Text += static_cast<char>(0xC0 | (Code >> 6));
    Text += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Text += static_cast<char>(0xE0 | (Code >> 12));
    Text += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Text += static_cast<char>(0xF0 | (Code >> 18));
    Text += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Text += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

namespace {
// The simple upper case of the letters file names mostly use, as the
// file system's case table has them.
char32_t UpperFileChar(char32_t C) {
  if (C >= 'a' && C <= 'z') return C - 32;
  if (C < 0xE0) return C;
  // 0xF7 is the division sign, which sits among the lower case letters.
  if (C <= 0xFE) return C == 0xF7 ? C : C - 32;
  if (C == 0xFF) return 0x178;
  if (C >= 0x100 && C <= 0x17E) {
    // Latin Extended-A pairs an upper with the lower after it; the runs
    // from U+0139 and from U+0179 start on an odd code point. U+0131,
    // U+0138 and U+0149 have no pair.
    if (C == 0x131 || C == 0x138 || C == 0x149) return C;
    // With oddUpper an even code is the lower one: U+013A gives U+0139. Elsewhere an odd one is:
    // U+0101 gives U+0100.
    bool oddUpper = (C >= 0x139 && C <= 0x148) || C >= 0x179;
    return (C % 2 == 0) == oddUpper ? C - 1 : C;
  }
  if (C == 0x3C2) return 0x3A3;  // final sigma
  if (C >= 0x3B1 && C <= 0x3CB) return C - 32;
  if (C >= 0x430 && C <= 0x44F) return C - 32;
  if (C >= 0x450 && C <= 0x45F) return C - 80;
  if (C >= 0xFF41 && C <= 0xFF5A) return C - 32;
  return C;
}
}  // namespace

bool SameFileNameText(std::string_view A, std::string_view B) {
  std::size_t a = 0, b = 0;
  while (a < A.size() && b < B.size()) {
    if (UpperFileChar(NextCodePoint(A, a)) != UpperFileChar(NextCodePoint(B, b))) return false;
  }
  // Both must be used up, or a name would equal any longer one it begins.
  return a == A.size() && b == B.size();
}

std::string UpperAscii(std::string Text) {
  for (char& c : Text) c = UpperAsciiChar(c);
  return Text;
}

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Hours are neither padded nor wrapped into days: 3725 gives 1:02:05, 90000 gives 25:00:00.
std::string HoursMinutesSeconds(std::uint64_t Seconds) {
  auto two = [](std::uint64_t N) { return std::string(1, static_cast<char>('0' + N / 10)) + static_cast<char>('0' + N % 10); };
  return std::to_string(Seconds / 3600) + ":" + two(Seconds / 60 % 60) + ":" + two(Seconds % 60);
}

// Fills from the right and drops higher digits that do not fit: 0x1A2B in two digits is 2B.
std::string HexDigits(std::uint64_t Value, int Digits) {
  std::string text(static_cast<std::size_t>(Digits), '0');
  for (int i = Digits - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[Value & 0xF];
    Value >>= 4;
  }
  return text;
}

// Only %1 has a value here; another insert goes along with one space before it, so "open %1 on
// %2." ends in "on."
std::string FillSystemInserts(const std::string& Message, const std::string& Subject) {
  std::string text;
  for (std::size_t i = 0; i < Message.size(); ++i) {
    if (Message[i] == '%' && i + 1 < Message.size() && Message[i + 1] >= '1' && Message[i + 1] <= '9') {
      std::size_t end = i + 2;
      // Takes a second digit, so that %12 is not read as %1 followed by a 2.
      if (end < Message.size() && Message[end] >= '0' && Message[end] <= '9') ++end;
      if (SubText(std::string_view(Message), i, end - i) == "%1") {
        text += Subject;
      } else if (!text.empty() && text.back() == ' ') {
        text.pop_back();
      }
      i = end - 1;
      continue;
    }
    text += Message[i];
  }
  return text;
}

// Replaces the first %s only; one inside Arg stays as it is.
std::string FormatOne(const std::string& Template, const std::string& Arg) {
  std::size_t pos = Template.find("%s");
  if (pos == std::string::npos) return Template;
  std::string_view all(Template);
  return Concat({SubText(all, 0, pos), Arg, SubText(all, pos + 2)});
}

// Empty parts are kept: "a, b," gives "a", "b" and "", and an empty text gives one empty part.
std::vector<std::string> SplitCommas(const std::string& Text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = Text.find(',', start);
    parts.push_back(TrimBlanks(SubText(std::string_view(Text), start, comma == std::string::npos ? comma : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

