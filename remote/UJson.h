// A small JSON reader of Kiwo's own, for the channel's messages and the
// records the settings file keeps: RFC 8259's grammar, nesting at most 16
// deep, and numbers read without the C library's float reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A JSON value as a message holds it.
struct TJsonMember;
struct TJson {
  enum class TKind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  TKind Kind = TKind::Null;
  bool Bool = false;
  double Number = 0;
  std::string Text;
  std::vector<TJson> Items;
  std::vector<TJsonMember> Members;
  // The member of an object by its key; nullptr where there is none.
  const TJson* Find(std::string_view Key) const;
};
struct TJsonMember {
  std::string Key;
  TJson Value;
};
// One value and nothing after it but blanks; nullopt for anything else
// (nesting deeper than 16, a lone surrogate, a control character in a
// string, a number JSON does not write).
std::optional<TJson> ParseJson(std::string_view Text);
