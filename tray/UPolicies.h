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
#include "settings/USettingKeys.h"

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
