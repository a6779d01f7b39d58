// Text helpers that several units share: the settings file, the hotkey
// grammar, the string table and the saved-plan text all judge text by the
// same rules.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The parts one after the other, built in one string: a chain of + made a
// temporary string (and the code to free it) for every part.
std::string Concat(std::initializer_list<std::string_view> Parts);
void Append(std::string& Text, std::initializer_list<std::string_view> Parts);
// Text.substr(Pos, Count) of a string or a view of either width, but a
// position past the end gives the empty tail where the library throws: so
// that a parser's slicing cannot throw, and a function that only slices and
// builds text needs no unwinding code (7 KB of kiwo.exe).
template <class TText>
TText SubText(const TText& Text, std::size_t Pos, std::size_t Count = TText::npos) noexcept {
  std::size_t size = Text.size();
  if (Pos > size) Pos = size;
  if (Count > size - Pos) Count = size - Pos;
  return TText(Text.data() + Pos, Count);
}
// Removes characters with codes below 33 at both ends.
std::string TrimBlanks(std::string_view Text);
// Compares two texts ignoring the case of A-Z only.
bool SameTextAscii(std::string_view A, std::string_view B);
// Compares two UTF-8 file names as Windows compares them, ignoring case
// beyond ASCII too (Latin, Greek, Cyrillic, full-width Latin): "Ärger.exe"
// is "ärger.EXE". Bytes that are no UTF-8 compare as they stand.
bool SameFileNameText(std::string_view A, std::string_view B);
// One code point of UTF-8 from At on (At moves past it); a byte that
// starts no valid sequence stands for itself as 0x110000 plus the byte, above
// every code point.
char32_t NextCodePoint(std::string_view Text, std::size_t& At);
// A code point UTF-8 may carry: not a byte that starts no sequence, not a
// surrogate's half.
inline bool IsCodePoint(char32_t C) { return C <= 0x10FFFF && (C < 0xD800 || C > 0xDFFF); }
// Code (a code point, below 0x110000) as UTF-8.
void AppendUtf8(std::string& Text, char32_t Code);
// One or more ASCII decimal digits and nothing else.
bool AllDigits(std::string_view Text);
// The number the leading ASCII digits of Text write (0 for none; at most
// UINT64_MAX). For text the caller has checked as digits short enough for
// its type: std::stoul's work, without its exceptions for what cannot arise.
std::uint64_t DigitsValue(std::string_view Text) noexcept;
// The text with a-z turned into A-Z, and nothing else changed.
std::string UpperAscii(std::string Text);
// The value of a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(char C);
// "h:mm:ss", hours as many digits as they take. Kiwo formats its few
// numbers itself: printf would bring a whole floating-point formatter into
// kiwo.exe.
std::string HoursMinutesSeconds(std::uint64_t Seconds);
// Value in exactly Digits upper-case hexadecimal digits (the low ones).
std::string HexDigits(std::uint64_t Value, int Digits);
// A system message's inserts filled: "%1" becomes Subject, and any other
// ("%2" to "%99"), which Kiwo has nothing for, goes with the blank before
// it. A message shown with "%1" in it reads as a fault of the program.
std::string FillSystemInserts(const std::string& Message, const std::string& Subject);
// Template with its first "%s" replaced by Arg.
std::string FormatOne(const std::string& Template, const std::string& Arg);
// The parts of a list separated by commas, each trimmed; one empty part for
// an empty text.
std::vector<std::string> SplitCommas(const std::string& Text);
