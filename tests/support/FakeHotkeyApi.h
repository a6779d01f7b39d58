// Records hotkey registrations and refuses chosen combinations, as Windows
// does when another program holds them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hotkeys/UHotkeys.h"

class TFakeHotkeyApi final : public IHotkeyApi {
 public:
  std::vector<std::string> Calls;
  // Combinations another program holds (modifiers, key). Windows refuses a
  // held combination whatever its repeat flag, and so does the fake.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Refused;
  bool RefuseAll = false;
  // What is registered now: id to (modifiers without the repeat flag, key).
  std::map<int, std::pair<std::uint32_t, std::uint32_t>> Registered;
  int Unregistrations = 0;

  bool RegisterHotKey(TWindowHandle Wnd, int Id, std::uint32_t Modifiers,
                      std::uint32_t Key) override {
    char text[80];
    std::snprintf(text, sizeof text, "register %llu %d 0x%X 0x%X",
                  static_cast<unsigned long long>(Wnd), Id, Modifiers, Key);
    Calls.push_back(text);
    auto combo = std::make_pair(Modifiers & ~MOD_NOREPEAT_FLAG, Key);
    bool held = std::any_of(Refused.begin(), Refused.end(), [&](const auto& r) {
      return std::make_pair(r.first & ~MOD_NOREPEAT_FLAG, r.second) == combo;
    });
    // A combination is held once: by another program, or by another id.
    bool taken = std::any_of(Registered.begin(), Registered.end(),
                             [&](const auto& r) { return r.first != Id && r.second == combo; });
    if (RefuseAll || held || taken) return false;
    Registered[Id] = combo;
    return true;
  }
  void UnregisterHotKey(TWindowHandle Wnd, int Id) override {
    Calls.push_back("unregister " + std::to_string(Wnd) + " " + std::to_string(Id));
    ++Unregistrations;
    Registered.erase(Id);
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
  for (const THotkey& hotkey : HotkeyTable) texts[static_cast<std::size_t>(hotkey.Id - 1)] = hotkey.Default;
  return texts;
}
