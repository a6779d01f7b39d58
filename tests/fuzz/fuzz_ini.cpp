// The ini reader and writer on arbitrary bytes: no crash or sanitizer report,
// a rewrite of its own output changes nothing, and a value written reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/UIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  TIniText ini = TIniText::Parse(text);
  std::string once = ini.Serialize();
  if (TIniText::Parse(once).Serialize() != once) std::abort();

  // A value of the kind Kiwo writes: one line, no blanks at its ends, not
  // wrapped in a pair of quotes (those are stripped on read by design).
  std::string value;
  for (char c : text.substr(0, 40)) {
    if (c != '\r' && c != '\n') value += c;
  }
  value = TrimBlanks(value);
  bool quoted = value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
                value.back() == value[0];
  if (quoted) return 0;
  ini.Write("kiwo", "SavedPlanGuid", value);
  TIniText reread = TIniText::Parse(ini.Serialize());
  if (reread.Read("kiwo", "SavedPlanGuid") != value) std::abort();
  if (reread.Read("KIWO", "savedplanguid") != value) std::abort();
  return 0;
}
