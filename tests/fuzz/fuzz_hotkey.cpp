// The hotkey grammar and its number conversion on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hotkeys/UHotkeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  if (ParseHotkey(text, modifiers, key)) {
    if (modifiers > 0xF || key == 0) std::abort();
    bool known = (key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A) || key == 0x13 ||
                 key == 0xC0 || key == 0x91 || (key >= 0x70 && key <= 0x87);
    if (!known) std::abort();
    if (modifiers == 0 && key != 0x13 && key != 0x91) std::abort();
  }
  std::int32_t n = 0;
  if (TextToInt(text, n)) {
    // A decimal rendering of the result converts back to it.
    std::int32_t again = 0;
    if (!TextToInt(std::to_string(n), again) || again != n) std::abort();
  }
  return 0;
}
