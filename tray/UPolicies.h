// Settings an organization sets through Group Policy: values under
// Software\Policies\Kiwo, the machine's over the user's, each over the same
// key in the settings file. A value missing leaves the choice to the user.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UPorts.h"

// What a value of a setting may hold.
// Durations: the Timer sub-menu's ("15m, 1h"); Minutes: 0 (off) to 120.
enum class TSettingKind : std::uint8_t { Language, Hotkey, Flag, Percent, Programs, Schedule, Durations, Minutes };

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

// One policy in force, its value as the settings file would hold it.
struct TPolicy {
  std::string Key;  // spelt as SettingKeys spells it
  std::string Value;
  bool Machine = false;
  friend bool operator==(const TPolicy&, const TPolicy&) = default;
};

struct TPolicies {
  std::vector<TPolicy> InForce;
  // "HKLM\...\Name" of each value set but not usable (a wrong type, out of
  // range, a text that does not parse): ignored, as if it were not set.
  std::vector<std::string> Ignored;
  const TPolicy* Find(std::string_view Key) const;
  bool Sets(std::string_view Key) const { return Find(Key) != nullptr; }
  bool PlanModesDisabled() const;
  bool CommandLineAllowed() const;
  friend bool operator==(const TPolicies&, const TPolicies&) = default;
};

// The machine's values win over the user's; a value that is not usable
// leaves the choice to the next (the user's policy, then the file).
TPolicies PoliciesFrom(const std::vector<TPolicyRaw>& Machine, const std::vector<TPolicyRaw>& User);

TPolicies ReadPolicies(IPolicyStore& Store);
