// The saved-plan text parser: whatever it accepts writes back as the same
// GUID, in upper case, and reads back unchanged.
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
  for (std::size_t i = 0; i < 38; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != written[i]) std::abort();
  }
  if (PlanGuidFromText(written) != guid) std::abort();
  return 0;
}
