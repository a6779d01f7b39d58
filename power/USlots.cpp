#include "power/USlots.h"

#include "common/UText.h"
#include "power/URecordText.h"

namespace {
// A power mode the call set may apply a moment later: read back this often,
// this far apart, before it counts as refused (about half a second).
constexpr int ReadBackTries = 5;
constexpr unsigned ReadBackPauseMs = 120;

TSlotRead Known(const TPowerGuid& Guid) { return {TSlotAnswer::Done, PlanGuidToText(Guid)}; }
}  // namespace

std::string LidDoesNothingText() { return std::to_string(LidDoesNothing); }

TSlotRead TPlanSlot::Read() {
  TPowerGuid plan{};
  if (FOps.PowerGetActiveScheme(plan) != 0) return {};
  return Known(plan);
}

TSlotAnswer TPlanSlot::Write(const std::string& Value) {
  std::optional<TPowerGuid> plan = PlanGuidFromText(Value);
  if (!plan) return TSlotAnswer::Gone;
  std::uint32_t result = FOps.PowerSetActiveScheme(&*plan);
  if (IsNoSuchPlan(result)) return TSlotAnswer::Gone;
  if (result != 0) return TSlotAnswer::Unknown;
  TSlotRead now = Read();
  return now.Answer == TSlotAnswer::Done && now.Value == Value ? TSlotAnswer::Done : TSlotAnswer::Unknown;
}

bool TPlanSlot::IsKiwoValue(const std::string& Value) const {
  return Value == PlanGuidToText(PowerSaverPlan) || Value == PlanGuidToText(HighPerformancePlan);
}

std::optional<std::string> TPlanSlot::Fallback() const { return PlanGuidToText(BalancedPlan); }

bool TModeSlot::Present() { return KnownSource(FOps.PowerSource()) == FSource; }

TSlotRead TModeSlot::Read() {
  // A record of a PC without power modes can never go back on this one.
  if (!FOps.HasOverlays()) return {TSlotAnswer::Gone, {}};
  TPowerGuid mode{};
  // The source in use through the functions every PC with power modes has,
  // looked at on both sides of the read: a change in between may have
  // made it the other source's. The other source only where Windows 11
  // offers a getter for each.
  if (Present()) {
    if (FOps.PowerGetEffectiveOverlayScheme(&mode) == 0 && Present()) return Known(mode);
    return {};
  }
  if (FOps.HasSourceModes() && FOps.PowerGetUserConfiguredPowerMode(FSource, &mode) == 0) return Known(mode);
  return {};
}

bool TModeSlot::CanWriteNow() { return FOps.HasOverlays() && (FOps.HasSourceModes() || Present()); }

bool TModeSlot::ReadsBack(const TPowerGuid& Mode) {
  for (int i = 0; i < ReadBackTries; ++i) {
    if (i > 0) FOps.Wait(ReadBackPauseMs);
    TPowerGuid actual{};
    if (FOps.PowerGetActualOverlayScheme(&actual) == 0 && actual == Mode) return true;
  }
  return false;
}

TSlotAnswer TModeSlot::Write(const std::string& Value) {
  std::optional<TPowerGuid> mode = PlanGuidFromText(Value);
  if (!mode || !FOps.HasOverlays()) return TSlotAnswer::Gone;
  if (Present()) {
    // Windows sets the mode of the source in use: the write counts only
    // when this source was in use on both sides of it.
    std::uint32_t result = FOps.PowerSetActiveOverlayScheme(*mode);
    if (!Present() || result != 0) return TSlotAnswer::Unknown;
  } else if (!FOps.HasSourceModes() || FOps.PowerSetUserConfiguredPowerMode(FSource, *mode) != 0) {
    return TSlotAnswer::Unknown;
  }
  // Windows may accept the call and still not apply the mode (another plan
  // in force, a policy): only a value read back counts, and Kiwo's own mode
  // must also be the one Windows applies now.
  TSlotRead now = Read();
  if (now.Answer != TSlotAnswer::Done || now.Value != Value) return TSlotAnswer::Unknown;
  if (IsKiwoValue(Value) && Present() && !Applies(*mode)) return TSlotAnswer::Unknown;
  return TSlotAnswer::Done;
}

bool TModeSlot::IsKiwoValue(const std::string& Value) const {
  return Value == PlanGuidToText(BestEfficiencyOverlay) || Value == PlanGuidToText(BestPerformanceOverlay);
}

TSlotRead TLidSlot::Read() {
  std::uint32_t value = 0;
  std::uint32_t result = FOps.PowerReadValueIndex(FPlan, FSource, SystemButtonSubgroup, LidCloseAction, value);
  // A plan deleted since, or one without the setting (a PC without a lid).
  if (IsNoSuchPlan(result)) return {TSlotAnswer::Gone, {}};
  if (result != 0) return {};
  return {TSlotAnswer::Done, std::to_string(value)};
}

TSlotAnswer TLidSlot::WriteStored(std::uint32_t Value) {
  std::uint32_t result = FOps.PowerWriteValueIndex(FPlan, FSource, SystemButtonSubgroup, LidCloseAction, Value);
  if (IsNoSuchPlan(result)) return TSlotAnswer::Gone;
  return result == 0 ? TSlotAnswer::Done : TSlotAnswer::Unknown;
}

TSlotAnswer TLidSlot::Write(const std::string& Value) {
  if (Value.empty() || Value.size() > 9 || !AllDigits(Value)) return TSlotAnswer::Gone;
  auto value = static_cast<std::uint32_t>(DigitsValue(Value));
  TSlotRead before = Read();
  if (before.Answer != TSlotAnswer::Done) return before.Answer;
  TSlotAnswer written = WriteStored(value);
  if (written != TSlotAnswer::Done) return written;
  // A plan's values apply when it is made active again, which only the
  // active plan may be. Where that fails, the value stored goes back to the
  // one in force, so that what is read stays what holds.
  TPowerGuid active{};
  bool applied = FOps.PowerGetActiveScheme(active) == 0;
  if (applied && active == FPlan) applied = FOps.PowerSetActiveScheme(&FPlan) == 0;
  if (!applied) {
    WriteStored(static_cast<std::uint32_t>(DigitsValue(before.Value)));
    return TSlotAnswer::Unknown;
  }
  TSlotRead now = Read();
  return now.Answer == TSlotAnswer::Done && now.Value == Value ? TSlotAnswer::Done : TSlotAnswer::Unknown;
}

TSlotAnswer TLidSlot::Apply() {
  TPowerGuid active{};
  if (FOps.PowerGetActiveScheme(active) != 0) return TSlotAnswer::Unknown;
  if (!(active == FPlan)) return TSlotAnswer::Done;
  return FOps.PowerSetActiveScheme(&FPlan) == 0 ? TSlotAnswer::Done : TSlotAnswer::Unknown;
}

bool TLidSlot::IsKiwoValue(const std::string& Value) const { return Value == LidDoesNothingText(); }
