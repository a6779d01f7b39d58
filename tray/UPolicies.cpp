// Settings an organization sets through Group Policy.
#include "tray/UPolicies.h"

#include <cstdint>

#include "common/UText.h"
#include "hotkeys/UHotkeys.h"
#include "remote/URemote.h"
#include "strings/UStrings.h"
#include "tray/UPolicyFlags.h"
#include "tray/UTimerEnd.h"
#include "tray/UTriggers.h"


namespace {
// The value as the settings file would hold it; false when it is not one
// a setting of this kind takes.
bool ValueFor(TSettingKind Kind, const TPolicyRaw& Raw, std::string& Value) {
  // A number is rewritten in plain decimal, so a text "01" for a Flag becomes "1" and the later
  // comparisons with "0" and "1" still match.
  if (Kind == TSettingKind::Flag || Kind == TSettingKind::Percent || Kind == TSettingKind::Minutes ||
      Kind == TSettingKind::HoldMinutes) {
    std::optional<std::uint32_t> number = PolicyNumber(Raw);
    std::uint32_t most = Kind == TSettingKind::Flag      ? 1u
                         : Kind == TSettingKind::Percent ? 99u
                         : Kind == TSettingKind::Minutes ? 120u
                                                         : 1440u;
    // Both ends are inclusive: 1440 passes for HoldMinutes, 1441 does not. Zero is refused there
    // because MaxHoldMinutes() returns 0 to mean that no limit is set.
    if (!number || *number > most || (Kind == TSettingKind::HoldMinutes && *number == 0)) return false;
    Value = std::to_string(*number);
    return true;
  }
  if (Raw.Kind != TPolicyRaw::TKind::Text) return false;
  // Value is filled before the check, so it means something only when the result is true.
  Value = TrimBlanks(Raw.Text);
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  switch (Kind) {
    case TSettingKind::Language:
      return Value.empty() || KnownLanguage(Value);
    case TSettingKind::Hotkey:
      // Empty: no hotkey for that action.
      return Value.empty() || ParseHotkey(Value, modifiers, key);
    case TSettingKind::Programs:
      return Value.empty() || ParseProgramList(Value).has_value();
    case TSettingKind::Schedule:
      return Value.empty() || ParseSchedule(Value).has_value();
    // Unlike the kinds above, an empty text gets no exemption here: the parser decides.
    case TSettingKind::Durations:
      return ParseDurations(Value).has_value();
    case TSettingKind::Modes:
      return ParseAllowedModes(Value).has_value();
    default:
      return false;
  }
}

// Adds one hive's values to Policies. The first usable value for a key stays, so the caller must
// pass the machine's values before the user's.
void Take(const std::vector<TPolicyRaw>& Values, bool Machine, TPolicies& Policies) {
  for (const TPolicyRaw& raw : Values) {
    TSettingKey known{nullptr, TSettingKind::Flag};
    for (const TSettingKey& k : SettingKeys)
      if (SameTextAscii(raw.Name, k.Key)) known = k;
    for (TSettingKey only : {TSettingKey{DisablePlanModesKey, TSettingKind::Flag},
                             TSettingKey{AllowCommandLineKey, TSettingKind::Flag},
                             TSettingKey{AllowedModesKey, TSettingKind::Modes},
                             TSettingKey{MaxHoldMinutesKey, TSettingKind::HoldMinutes}})
      if (SameTextAscii(raw.Name, only.Key)) known = only;
    // A value a newer template sets, or one of the organization's own, is
    // no fault of this copy's.
    if (known.Key == nullptr) continue;
    std::string value;
    // Checked before looking whether the key is already set, so an unusable user value is listed
    // in Ignored even where the machine's policy decides. An unusable machine value sets nothing,
    // and the user's can still take its place.
    if (!ValueFor(known.Kind, raw, value)) {
      Policies.Ignored.push_back(std::string(Machine ? "HKLM" : "HKCU") + "\\Software\\Policies\\Kiwo\\" + raw.Name);
      continue;
    }
    if (Policies.Sets(known.Key)) continue;
    // Stores the key as the tables spell it, not as the registry does.
    Policies.InForce.push_back({known.Key, value, Machine});
  }
}
}  // namespace

const TPolicy* TPolicies::Find(std::string_view Key) const {
  for (const TPolicy& p : InForce)
    if (SameTextAscii(p.Key, Key)) return &p;
  return nullptr;
}

bool TPolicies::PlanModesDisabled() const {
  const TPolicy* p = Find(DisablePlanModesKey);
  return p != nullptr && p->Value == "1";
}

std::uint8_t TPolicies::AllowedModes() const {
  std::uint8_t allowed = 0xFF;
  // Take admits only texts that parse, so the inner fallback to every mode is for an InForce
  // filled some other way.
  if (const TPolicy* p = Find(AllowedModesKey)) allowed = ParseAllowedModes(p->Value).value_or(0xFF);
  // DisablePlanModes takes bits away even from modes that AllowedModes names.
  if (PlanModesDisabled()) allowed &= static_cast<std::uint8_t>(~(1u << kmPowerSaver | 1u << kmHighPerf));
  return allowed;
}

unsigned TPolicies::MaxHoldMinutes() const {
  const TPolicy* p = Find(MaxHoldMinutesKey);
  return p == nullptr ? 0u : static_cast<unsigned>(DigitsValue(p->Value));
}

// One unknown word refuses the whole text, so a misspelt policy is reported as ignored rather than
// applied in part.
std::optional<std::uint8_t> ParseAllowedModes(std::string_view Text) {
  std::uint8_t allowed = 1u << kmOff;
  // Blank text returns before the split, leaving just the Off bit: a policy set to nothing is
  // valid and differs from one not set, which allows every mode.
  if (TrimBlanks(std::string(Text)).empty()) return allowed;
  for (const std::string& word : SplitCommas(std::string(Text))) {
    std::string verb = TrimBlanks(word);
    // Lowers ASCII letters alone, whatever the locale: 'A' (65) becomes 'a' (97).
    for (char& c : verb) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    std::optional<TKiwoMode> mode = ModeOfVerb(verb);
    if (!mode) return std::nullopt;
    allowed |= static_cast<std::uint8_t>(1u << *mode);
  }
  return allowed;
}

bool TPolicies::CommandLineAllowed() const {
  const TPolicy* p = Find(AllowCommandLineKey);
  // Allowed unless a usable policy says 0.
  return p == nullptr || p->Value != "0";
}

TPolicies PoliciesFrom(const std::vector<TPolicyRaw>& Machine, const std::vector<TPolicyRaw>& User) {
  TPolicies policies;
  Take(Machine, true, policies);
  Take(User, false, policies);
  return policies;
}

// Precedence comes from the argument each list lands in, not from which read runs first, an order
// C++ leaves open.
TPolicies ReadPolicies(IPolicyStore& Store) { return PoliciesFrom(Store.Read(true), Store.Read(false)); }
