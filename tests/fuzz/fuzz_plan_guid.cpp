// The saved-plan text parser: whatever it accepts (with or without braces,
// blanks around it) writes back as the same GUID, in upper case and braced,
// and reads back unchanged; and the overlay record parser never crashes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "power/UPowerWindows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<TPowerGuid> guid = PlanGuidFromText(text);
  if (!guid) return 0;
  std::string written = PlanGuidToText(*guid);
  if (written.size() != 38) std::abort();
  // The digits as given, blanks and braces aside.
  std::size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) < 33) ++first;
  if (first < text.size() && text[first] == '{') ++first;
  for (std::size_t i = 0; i < 36; ++i) {
    if (first + i >= text.size() ||
        std::toupper(static_cast<unsigned char>(text[first + i])) != written[i + 1])
      std::abort();
  }
  if (PlanGuidFromText(written) != guid) std::abort();
  OverlayRecordFromText(text);
  return 0;
}
