// Records hotkey registrations and refuses chosen combinations, as Windows
// does when another program holds them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "hotkeys/UHotkeys.h"

class TFakeHotkeyApi final : public IHotkeyApi {
 public:
  std::vector<std::string> Calls;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Refused;  // modifiers, key
  bool RefuseAll = false;
  std::vector<int> Registered;

  bool RegisterHotKey(TWindowHandle Wnd, int Id, std::uint32_t Modifiers,
                      std::uint32_t Key) override {
    char text[80];
    std::snprintf(text, sizeof text, "register %llu %d 0x%X 0x%X",
                  static_cast<unsigned long long>(Wnd), Id, Modifiers, Key);
    Calls.push_back(text);
    bool refused = RefuseAll || std::find(Refused.begin(), Refused.end(),
                                          std::make_pair(Modifiers, Key)) != Refused.end();
    if (!refused) Registered.push_back(Id);
    return !refused;
  }
  void UnregisterHotKey(TWindowHandle Wnd, int Id) override {
    Calls.push_back("unregister " + std::to_string(Wnd) + " " + std::to_string(Id));
    Registered.erase(std::remove(Registered.begin(), Registered.end(), Id), Registered.end());
  }
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(Calls.begin(), Calls.end(), [&](const std::string& c) {
      return c.rfind(prefix, 0) == 0;
    }));
  }
};

// The six default hotkey texts in id order.
inline std::array<std::string, HotkeyCount> DefaultHotkeyTexts() {
  std::array<std::string, HotkeyCount> texts;
  for (int i = 0; i < HotkeyCount; ++i) texts[static_cast<std::size_t>(i)] = HotkeyDefaults[static_cast<std::size_t>(i)];
  return texts;
}
