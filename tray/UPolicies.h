// Settings an organization sets through Group Policy: values under
// Software\Policies\Kiwo, the machine's over the user's, each over the same
// key in the settings file. A value missing leaves the choice to the user.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UPorts.h"
#include "power/UPowerBackend.h"
#include "settings/USettingKeys.h"

struct TPolicies {
  std::vector<TPolicy> InForce;
  // "HKLM\...\Name" of each value set but not usable (a wrong type, out of
  // range, a text that does not parse): ignored, as if it were not set.
  std::vector<std::string> Ignored;
  const TPolicy* Find(std::string_view Key) const;
  bool Sets(std::string_view Key) const { return Find(Key) != nullptr; }
  bool PlanModesDisabled() const;
  // The modes a user may hold besides Off, one bit each (1 << TKiwoMode):
  // those AllowedModes names, without the plan modes under
  // DisablePlanModes; every mode when neither is set.
  std::uint8_t AllowedModes() const;
  // MaxHoldMinutes; 0 when unset.
  unsigned MaxHoldMinutes() const;
  bool CommandLineAllowed() const;
  friend bool operator==(const TPolicies&, const TPolicies&) = default;
};

// The machine's values win over the user's; a value that is not usable
// leaves the choice to the next (the user's policy, then the file).
TPolicies PoliciesFrom(const std::vector<TPolicyRaw>& Machine, const std::vector<TPolicyRaw>& User);

TPolicies ReadPolicies(IPolicyStore& Store);

// The modes an AllowedModes text names, one bit each (Off always); nullopt
// for a word that is no mode's. An empty text names none but Off.
std::optional<std::uint8_t> ParseAllowedModes(std::string_view Text);
inline bool ModeAllowedBy(std::uint8_t Allowed, TKiwoMode Mode) { return Mode == kmOff || (Allowed >> Mode & 1u) != 0; }
