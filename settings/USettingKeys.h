// Every key a user sets in the settings file, with what its value may hold,
// and one of them as the organization's policy sets it: the words the
// store, the tray and the command line's answers share.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// What a value of a setting may hold.
// Durations: the Timer sub-menu's ("15m, 1h"); Minutes: 0 (off) to 120.
// Modes: the command line's mode words ("screen, awake"); HoldMinutes: 1 to
// 1440. Both are the organization's only.
enum class TSettingKind : std::uint8_t { Language, Hotkey, Flag, Percent, Programs, Schedule, Durations, Minutes,
                                         Modes, HoldMinutes };

struct TSettingKey {
  const char* Key;
  TSettingKind Kind;
};
// Every setting a user sets in the file, in the template's order: the
// template, the policies and the administrative template name these keys
// and no others.
extern const std::array<TSettingKey, 19> SettingKeys;
// The two that only a policy sets: 1 takes Power Saver and High
// Performance away; 0 has the tray answer no command line.
inline constexpr const char* DisablePlanModesKey = "DisablePlanModes";
inline constexpr const char* AllowCommandLineKey = "AllowCommandLine";
// The modes a user may choose besides Off ("screen, awake, saver,
// performance", the command line's words); and the longest any hold of
// yours or a program's lasts, in minutes.
inline constexpr const char* AllowedModesKey = "AllowedModes";
inline constexpr const char* MaxHoldMinutesKey = "MaxHoldMinutes";

// One policy in force, its value as the settings file would hold it.
struct TPolicy {
  std::string Key;  // spelt as SettingKeys spells it
  std::string Value;
  bool Machine = false;
  friend bool operator==(const TPolicy&, const TPolicy&) = default;
};
