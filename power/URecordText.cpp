/*
 * Turns plan GUIDs, power modes with their source and lid actions into one-line texts and back.
 * The mode and lid texts start with a GUID and add their parts after semicolons, so both build on
 * the GUID writer and reader. The readers trim blanks and give nothing at the first part that does
 * not fit, so a caller never gets a half-read record. No state is kept between calls.
 */
#include "power/URecordText.h"

#include "common/UText.h"

namespace {
// Reads Count hex digits at Pos; false on any other character.
bool ReadHex(const std::string& Text, size_t Pos, size_t Count, std::uint64_t& Value) {
  Value = 0;
  for (size_t i = 0; i < Count; ++i) {
    int d = HexDigitValue(Text[Pos + i]);
    if (d < 0) return false;
    Value = Value * 16 + static_cast<std::uint64_t>(d);
  }
  return true;
}

// The leading semicolon is part of the suffix for writing; the reader, which has already cut at
// it, compares from + 1.
constexpr const char* MainsSuffix = ";mains";
constexpr const char* BatterySuffix = ";battery";

}  // namespace

// The slots compare these texts as strings, so a GUID must have exactly one spelling: another case
// or no braces would stop a value read back from matching.
std::string PlanGuidToText(const TPowerGuid& Guid) {
  std::string text = "{" + HexDigits(Guid.Data1, 8) + "-" + HexDigits(Guid.Data2, 4) + "-" +
                     HexDigits(Guid.Data3, 4) + "-";
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text += "-";
    text += HexDigits(Guid.Data4[i], 2);
  }
  return text + "}";
}

std::optional<TPowerGuid> PlanGuidFromText(const std::string& Text) {
  std::string text = TrimBlanks(Text);
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = SubText(text, 1, 36);
  }
  // The length is tested first, so the fixed positions below stay inside the text.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return std::nullopt;
  TPowerGuid guid{};
  std::uint64_t v = 0;
  if (!ReadHex(text, 0, 8, v)) return std::nullopt;
  guid.Data1 = static_cast<std::uint32_t>(v);
  if (!ReadHex(text, 9, 4, v)) return std::nullopt;
  guid.Data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(text, 14, 4, v)) return std::nullopt;
  guid.Data3 = static_cast<std::uint16_t>(v);
  // Data4 starts after the dash at 18; its third byte is at 24, not 23, because a dash stands
  // there.
  static const size_t bytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 8; ++i) {
    if (!ReadHex(text, bytePos[i], 2, v)) return std::nullopt;
    guid.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return guid;
}

std::string OverlayRecordToText(const TOverlayRecord& Record) {
  // Unknown is written as mains.
  return PlanGuidToText(Record.Overlay) +
         (Record.Source == TPowerSource::Battery ? BatterySuffix : MainsSuffix);
}

std::optional<TOverlayRecord> OverlayRecordFromText(const std::string& Text) {
  std::string text = TrimBlanks(Text);
  std::size_t semicolon = text.find(';');
  std::optional<TPowerGuid> guid = PlanGuidFromText(SubText(text, 0, semicolon));
  if (!guid) return std::nullopt;
  if (semicolon == std::string::npos) return TOverlayRecord{*guid, TPowerSource::Unknown};
  std::string source = TrimBlanks(SubText(text, semicolon + 1));
  if (SameTextAscii(source, MainsSuffix + 1)) return TOverlayRecord{*guid, TPowerSource::Mains};
  if (SameTextAscii(source, BatterySuffix + 1)) return TOverlayRecord{*guid, TPowerSource::Battery};
  return std::nullopt;
}

namespace {
constexpr const char* LidSourceNames[2] = {"ac", "dc"};
}  // namespace

std::string LidRecordToText(const TLidActionRecord& Record) {
  std::string text = PlanGuidToText(Record.Plan);
  // A source without a value is left out; with neither, the text is the bare plan, which the
  // reader refuses.
  for (std::size_t s = 0; s < Record.User.size(); ++s) {
    if (Record.User[s]) text += std::string(";") + LidSourceNames[s] + "=" + std::to_string(*Record.User[s]);
  }
  return text;
}

std::optional<TLidActionRecord> LidRecordFromText(const std::string& Text) {
  std::size_t semicolon = Text.find(';');
  std::optional<TPowerGuid> plan = PlanGuidFromText(SubText(Text, 0, semicolon));
  if (!plan || semicolon == std::string::npos) return std::nullopt;
  TLidActionRecord record{*plan, {}};
  // Each pass takes one name=N part. An empty part, as after a closing semicolon, refuses the
  // whole record; a repeated name keeps its last value.
  while (semicolon != std::string::npos) {
    std::size_t start = semicolon + 1;
    semicolon = Text.find(';', start);
    std::string part = TrimBlanks(SubText(Text, start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
    std::size_t eq = part.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string name = TrimBlanks(SubText(part, 0, eq));
    std::string digits = TrimBlanks(SubText(part, eq + 1));
    // Nine digits reach at most 999999999, which fits 32 bits.
    if (digits.size() > 9 || !AllDigits(digits)) return std::nullopt;
    std::size_t slot = 0;
    while (slot < record.User.size() && !SameTextAscii(name, LidSourceNames[slot])) ++slot;
    if (slot == record.User.size()) return std::nullopt;
    record.User[slot] = static_cast<std::uint32_t>(DigitsValue(digits));
  }
  return record;
}

