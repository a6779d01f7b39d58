/*
 * Turns raw policy values into numbers and yes-or-no answers: CommandLineAllowedBy asks
 * PolicyFlag, which walks the machine's values before the user's and reads each match through
 * PolicyNumber.
 */
#include "tray/UPolicyFlags.h"

#include <string>

#include "common/UText.h"

std::optional<std::uint32_t> PolicyNumber(const TPolicyRaw& Raw) {
  if (Raw.Kind == TPolicyRaw::TKind::Number) return Raw.Number;
  std::string text = TrimBlanks(Raw.Text);
  // Nine digits at most keep the value below 2^32, so the cast loses nothing: "999999999" passes,
  // while "4294967295" is refused as text though a REG_DWORD can hold it.
  if (Raw.Kind != TPolicyRaw::TKind::Text || text.empty() || text.size() > 9 || !AllDigits(text)) return std::nullopt;
  return static_cast<std::uint32_t>(DigitsValue(text));
}

std::optional<bool> PolicyFlag(const std::vector<TPolicyRaw>& Machine, const std::vector<TPolicyRaw>& User,
                               const char* Key) {
  for (const std::vector<TPolicyRaw>* values : {&Machine, &User}) {
    for (const TPolicyRaw& raw : *values) {
      if (!SameTextAscii(raw.Name, Key)) continue;
      std::optional<std::uint32_t> number = PolicyNumber(raw);
      // A value that cannot be used leaves the choice to the next.
      if (number && *number <= 1) return *number == 1;
    }
  }
  return std::nullopt;
}

bool CommandLineAllowedBy(const std::vector<TPolicyRaw>& Machine, const std::vector<TPolicyRaw>& User) {
  return PolicyFlag(Machine, User, "AllowCommandLine").value_or(true);
}
