/*
 * Imitates the Windows power calls in memory: plans, lid actions, power modes and power requests,
 * with failures a test can switch on. Each faked call except PowerSource first adds its text to
 * Calls, so refused calls are on record too. Calls that can fail then pass through FailsNow, which
 * runs the test's hook and decides on a forced failure. Changes to plan, lid and mode go through
 * KiwoWrites, which notes in Overwrites when a user's choice is lost.
 */
#include "support/FakePowerOps.h"

#include <algorithm>
#include <cstdio>

#include "power/URecordText.h"

std::uint32_t TFakePowerOps::SetThreadExecutionState(std::uint32_t Flags) {
  char text[64];
  std::snprintf(text, sizeof text, "SetThreadExecutionState(0x%08X)", Flags);
  Calls.push_back(text);
  // FailsNow stands first so that the hook runs and the call is counted even when another switch
  // refuses it.
  if (FailsNow("SetThreadExecutionState") || FailExecState ||
      std::find(RefusedExecFlags.begin(), RefusedExecFlags.end(), Flags) != RefusedExecFlags.end())
    return 0;
  std::uint32_t previous = LastExecFlags == 0 ? ES_CONTINUOUS_FLAG : LastExecFlags;
  LastExecFlags = Flags;
  return previous;
}

TPowerHandle TFakePowerOps::PowerCreateRequest() {
  Calls.push_back("PowerCreateRequest");
  if (FailsNow("PowerCreateRequest") || FailCreateRequest) return InvalidPowerHandle;
  ++LiveHandles;
  return reinterpret_cast<TPowerHandle>(static_cast<std::uintptr_t>(FNextHandle++));
}

// Passes the same name to FailsNow as the plain form, so hooks and forced failures treat both
// alike. Only this form files a reason on creation, and CloseHandle uses that entry to tell the
// two kinds apart.
TPowerHandle TFakePowerOps::PowerCreateRequestFor(const std::string& Reason) {
  Calls.push_back("PowerCreateRequest(" + Reason + ")");
  if (FailsNow("PowerCreateRequest") || FailCreateRequest) return InvalidPowerHandle;
  ++LiveHandles;
  TPowerHandle handle = reinterpret_cast<TPowerHandle>(static_cast<std::uintptr_t>(FNextHandle++));
  FReasons[handle] = Reason;
  return handle;
}

bool TFakePowerOps::PowerSetRequest(TPowerHandle Request, int Type) {
  Calls.push_back("PowerSetRequest(" + std::to_string(Type) + ")");
  if (FailsNow("PowerSetRequest") || FailSetRequest) return false;
  if (Type == PowerRequestSystemRequiredType)
    SystemRequests[Request] = FReasons[Request];
  else if (Type == PowerRequestDisplayRequiredType)
    DisplayRequests[Request] = FReasons[Request];
  else
    RequestActive = true;
  return true;
}

void TFakePowerOps::PowerClearRequest(TPowerHandle Request, int Type) {
  Calls.push_back("PowerClearRequest(" + std::to_string(Type) + ")");
  // After a kill nothing is tidied up: the call is on record but the requests stay as they were.
  if (Killed) return;
  if (Type == PowerRequestSystemRequiredType)
    SystemRequests.erase(Request);
  else if (Type == PowerRequestDisplayRequiredType)
    DisplayRequests.erase(Request);
  else
    RequestActive = false;
}

void TFakePowerOps::CloseHandle(TPowerHandle Handle) {
  Calls.push_back("CloseHandle");
  if (Killed) return;
  // A request lives only as long as its handle.
  if (FReasons.erase(Handle) != 0) {
    SystemRequests.erase(Handle);
    DisplayRequests.erase(Handle);
  } else
    RequestActive = false;
  --LiveHandles;
}

std::uint32_t TFakePowerOps::PowerGetActiveScheme(TPowerGuid& Active) {
  Calls.push_back("PowerGetActiveScheme");
  if (FailsNow("PowerGetActiveScheme") || FailGetScheme) return 120;
  Active = ActivePlan;
  return 0;
}

std::uint32_t TFakePowerOps::PowerSetActiveScheme(const TPowerGuid* Plan) {
  Calls.push_back("PowerSetActiveScheme(" + PlanGuidToText(*Plan) + ")");
  if (FailsNow("PowerSetActiveScheme")) return 5;
  if (std::find(MissingPlans.begin(), MissingPlans.end(), *Plan) != MissingPlans.end())
    return NoSuchPlanError;
  if (std::find(RefusedPlans.begin(), RefusedPlans.end(), *Plan) != RefusedPlans.end()) return PlanErrorCode;
  // Must come before ActivePlan is assigned, as it compares the new plan with the old. Power saver
  // and high performance count as Kiwo's own plans, other plans as the user's.
  KiwoWrites(PlanByKiwo, !(*Plan == PowerSaverPlan || *Plan == HighPerformancePlan), !(*Plan == ActivePlan),
             "plan " + PlanGuidToText(*Plan));
  ActivePlan = *Plan;
  // Windows applies a plan's stored values when it is made active.
  LidInForce = StoredLid(*Plan);
  return 0;
}

std::array<std::uint32_t, 2>& TFakePowerOps::StoredLid(const TPowerGuid& Plan) {
  // First use of a plan stores 1 for both sources, even on a read. Slot 0 is mains and slot 1
  // battery.
  return LidStored.try_emplace(PlanGuidToText(Plan), std::array<std::uint32_t, 2>{1, 1}).first->second;
}

// A user's change is in force at once, unlike one made by PowerWriteValueIndex. It clears the flag
// so that a later restore of an older value shows up in Overwrites.
void TFakePowerOps::UserSetsLid(TPowerSource Which, std::uint32_t Value) {
  std::size_t slot = Which == TPowerSource::Battery ? 1 : 0;
  LidByKiwo[PlanGuidToText(ActivePlan)][slot] = false;
  StoredLid(ActivePlan)[slot] = Value;
  LidInForce[slot] = Value;
}

std::uint32_t TFakePowerOps::PowerReadValueIndex(const TPowerGuid& Plan, TPowerSource Which,
                                                 const TPowerGuid& Subgroup, const TPowerGuid& Setting,
                                                 std::uint32_t& Value) {
  Calls.push_back(std::string("PowerRead") + (Which == TPowerSource::Battery ? "DC" : "AC") + "ValueIndex(" +
                  PlanGuidToText(Plan) + ")");
  if (FailsNow("PowerReadValueIndex")) return 5;
  if (!(Subgroup == SystemButtonSubgroup) || !(Setting == LidCloseAction)) return 2;
  if (std::find(MissingPlans.begin(), MissingPlans.end(), Plan) != MissingPlans.end()) return NoSuchPlanError;
  if (std::find(PlansWithoutLid.begin(), PlansWithoutLid.end(), Plan) != PlansWithoutLid.end()) return 2;
  Value = StoredLid(Plan)[Which == TPowerSource::Battery ? 1 : 0];
  return 0;
}

std::uint32_t TFakePowerOps::PowerWriteValueIndex(const TPowerGuid& Plan, TPowerSource Which,
                                                  const TPowerGuid& Subgroup, const TPowerGuid& Setting,
                                                  std::uint32_t Value) {
  Calls.push_back(std::string("PowerWrite") + (Which == TPowerSource::Battery ? "DC" : "AC") + "ValueIndex(" +
                  PlanGuidToText(Plan) + "," + std::to_string(Value) + ")");
  std::size_t slot = Which == TPowerSource::Battery ? 1 : 0;
  if (FailsNow("PowerWriteValueIndex") || FailLidWrite || LidPolicy[slot]) return 5;
  if (!(Subgroup == SystemButtonSubgroup) || !(Setting == LidCloseAction)) return 2;
  if (std::find(MissingPlans.begin(), MissingPlans.end(), Plan) != MissingPlans.end()) return NoSuchPlanError;
  if (std::find(PlansWithoutLid.begin(), PlansWithoutLid.end(), Plan) != PlansWithoutLid.end()) return 2;
  // LidDoesNothing is the one value that counts as Kiwo's own. As with the plan, this is judged
  // before the stored value changes.
  KiwoWrites(LidByKiwo[PlanGuidToText(Plan)][slot], Value != LidDoesNothing, StoredLid(Plan)[slot] != Value,
             "lid " + PlanGuidToText(Plan) + (slot == 1 ? " dc " : " ac ") + std::to_string(Value));
  // Only the stored value changes. LidInForce follows when PowerSetActiveScheme succeeds for this
  // plan, even if the plan is already active.
  StoredLid(Plan)[slot] = Value;
  return 0;
}

std::uint32_t TFakePowerOps::PowerSettingAccessCheck(TPowerSource Which, const TPowerGuid&) {
  Calls.push_back(std::string("PowerSettingAccessCheck(") + (Which == TPowerSource::Battery ? "DC" : "AC") + ")");
  if (FailsNow("PowerSettingAccessCheck")) return 5;
  // ERROR_ACCESS_DISABLED_BY_POLICY
  return LidPolicy[Which == TPowerSource::Battery ? 1 : 0] ? 1260 : 0;
}


int TFakePowerOps::Count(const std::string& prefix) const {
  return static_cast<int>(std::count_if(Calls.begin(), Calls.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}


// A mode takes effect only under the balanced plan. Under others the answer is the empty GUID,
// though Overlay keeps the chosen mode and PowerGetEffectiveOverlayScheme still returns it.
TPowerGuid TFakePowerOps::ActualOverlay() const {
  if (!(ActivePlan == BalancedPlan)) return TPowerGuid{};
  return Overlay[SourceIndex(Source)];
}

std::uint32_t TFakePowerOps::PowerGetEffectiveOverlayScheme(TPowerGuid* Result) {
  Calls.push_back("PowerGetEffectiveOverlayScheme");
  // Tested before FailsNow, so calls to an absent feature neither run the hook nor use up a count.
  if (!OffersOverlays) return 120;
  if (FailsNow("PowerGetEffectiveOverlayScheme") || FailGetOverlay) return 5;
  *Result = Overlay[SourceIndex(Source)];
  return 0;
}

std::uint32_t TFakePowerOps::PowerGetActualOverlayScheme(TPowerGuid* Result) {
  Calls.push_back("PowerGetActualOverlayScheme");
  if (!OffersOverlays) return 120;
  if (FailsNow("PowerGetActualOverlayScheme")) return 5;
  // Imitates a mode that takes hold late: with a value of 2, two successful reads give the empty
  // GUID and the third gives the real mode.
  if (OverlayAppliesAfterReads > 0) {
    --OverlayAppliesAfterReads;
    *Result = TPowerGuid{};
    return 0;
  }
  *Result = ActualOverlay();
  return 0;
}

std::uint32_t TFakePowerOps::PowerSetActiveOverlayScheme(const TPowerGuid& Mode) {
  Calls.push_back("PowerSetActiveOverlayScheme(" + PlanGuidToText(Mode) + ")");
  if (!OffersOverlays) return 120;
  if (FailsNow("PowerSetActiveOverlayScheme")) return 5;
  // Windows sets the mode of the present source only.
  if (!OverlayNotApplied) SetMode(SourceIndex(Source), Mode);
  return 0;
}

std::uint32_t TFakePowerOps::PowerGetUserConfiguredPowerMode(TPowerSource Which, TPowerGuid* Result) {
  Calls.push_back(std::string("PowerGetUserConfigured") + (Which == TPowerSource::Battery ? "DC" : "AC") +
                  "PowerMode");
  if (!HasSourceModes()) return 120;
  if (FailsNow("PowerGetUserConfiguredPowerMode") || FailGetOverlay) return 5;
  *Result = Overlay[SourceIndex(Which)];
  return 0;
}

std::uint32_t TFakePowerOps::PowerSetUserConfiguredPowerMode(TPowerSource Which, const TPowerGuid& Mode) {
  Calls.push_back(std::string("PowerSetUserConfigured") + (Which == TPowerSource::Battery ? "DC" : "AC") +
                  "PowerMode(" + PlanGuidToText(Mode) + ")");
  if (!HasSourceModes()) return 120;
  if (FailsNow("PowerSetUserConfiguredPowerMode")) return 5;
  // With OverlayNotApplied the call reports success yet changes nothing, so only reading the mode
  // back reveals it. The slot follows Which, not the present source.
  if (!OverlayNotApplied) SetMode(SourceIndex(Which), Mode);
  return 0;
}

void TFakePowerOps::Wait(unsigned Milliseconds) {
  Calls.push_back("Wait(" + std::to_string(Milliseconds) + ")");
}

bool TFakePowerOps::FailsNow(const char* Call) {
  // The hook runs before Killed is tested, so it can kill the fake and fail the very call in hand.
  if (!Killed && OnCall) OnCall(Call);
  if (Killed) return true;
  // With 2 calls counted and FailCall at 3, the next call fails and the one after it works again.
  return ++FailableCalls == FailCall;
}

// Neither recorded nor able to fail. The hook runs first, so a test can switch Source just before
// it is read.
TPowerSource TFakePowerOps::PowerSource() {
  if (!Killed && OnCall) OnCall("PowerSource");
  return Source;
}

// ByKiwo belongs to one value, such as the active plan. Say the user chose the balanced plan:
// writing power saver sets ByKiwo, and writing balanced back clears it, with nothing noted. If the
// user picks another plan in between, ByKiwo is false when balanced is written, and that write
// goes into Overwrites.
void TFakePowerOps::KiwoWrites(bool& ByKiwo, bool UsersValue, bool Changes, const std::string& What) {
  // Writing what is there already changes nobody's choice.
  if (!Changes) return;
  if (UsersValue && !ByKiwo) Overwrites.push_back(What);
  // A value of the user's that Kiwo puts back is the user's again.
  ByKiwo = !UsersValue;
}

void TFakePowerOps::SetMode(std::size_t Slot, const TPowerGuid& Mode) {
  KiwoWrites(ModeByKiwo[Slot], !(Mode == BestEfficiencyOverlay || Mode == BestPerformanceOverlay),
             !(Overlay[Slot] == Mode), std::string("mode ") + (Slot == 1 ? "battery " : "mains ") + PlanGuidToText(Mode));
  Overlay[Slot] = Mode;
}

// Bypasses KiwoWrites, since this is the user acting. The plan's stored lid values come into
// force, as in PowerSetActiveScheme.
void TFakePowerOps::UserPicksPlan(const TPowerGuid& Plan) {
  ActivePlan = Plan;
  PlanByKiwo = false;
  LidInForce = StoredLid(Plan);
}

void TFakePowerOps::UserPicksMode(const TPowerGuid& Mode) {
  std::size_t slot = SourceIndex(Source);
  Overlay[slot] = Mode;
  ModeByKiwo[slot] = false;
}
