// Records every power operation the backend asks for, keeps an "active plan"
// like Windows does, and can be told to fail any operation.
#pragma once

#include <optional>

#include <algorithm>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "power/UPowerOps.h"

class TFakePowerOps final : public IPowerOps {
 public:
  std::vector<std::string> Calls;
  TPowerGuid ActivePlan = {0x381b4222, 0xf694, 0x41f0, {0x96, 0x85, 0xff, 0x5b, 0xb2, 0x60, 0xdf, 0x2e}};
  std::uint32_t LastExecFlags = 0;
  bool FailExecState = false;
  // Flag words the fake refuses, as a system that cannot hold that state.
  std::vector<std::uint32_t> RefusedExecFlags;
  bool FailCreateRequest = false;
  bool FailSetRequest = false;
  bool FailGetScheme = false;
  // Plans the fake refuses to activate: missing ones as a machine without
  // that plan answers (NoSuchPlanError), refused ones as a passing failure.
  std::vector<TPowerGuid> MissingPlans;
  std::vector<TPowerGuid> RefusedPlans;
  // What a refused plan answers.
  std::uint32_t PlanErrorCode = 5;
  // Whether the request is set, as Windows would count it.
  bool RequestActive = false;
  int LiveHandles = 0;

  // Power modes, as Windows 10 keeps them: one for mains and one for
  // battery, applied only while Balanced is the active plan.
  bool OffersOverlays = false;
  TPowerGuid Overlay[2] = {};  // [mains, battery]; all zero is "Balanced"
  TPowerSource Source = TPowerSource::Mains;
  // Set answers success, yet the mode in force stays as it was.
  bool OverlayNotApplied = false;
  bool FailGetOverlay = false;
  // The mode set applies only after this many reads of the actual mode, as
  // Windows may apply it a moment after the call returned.
  int OverlayAppliesAfterReads = 0;
  // The mode the user's source shows now, with the plan in force.
  TPowerGuid ActualOverlay() const;

  std::uint32_t SetThreadExecutionState(std::uint32_t Flags) override;
  TPowerHandle PowerCreateRequest() override;
  TPowerHandle PowerCreateRequestFor(const std::string& Reason) override;
  // The system-required and the display-required requests set now, with
  // their reasons: Windows lets go of one when its handle closes, or its
  // process ends.
  std::map<TPowerHandle, std::string> SystemRequests;
  std::map<TPowerHandle, std::string> DisplayRequests;
  // Every named request set now, of either type.
  std::size_t NamedRequests() const { return SystemRequests.size() + DisplayRequests.size(); }
  bool PowerSetRequest(TPowerHandle Request, int Type) override;
  void PowerClearRequest(TPowerHandle Request, int Type) override;
  void CloseHandle(TPowerHandle Handle) override;
  std::uint32_t PowerGetActiveScheme(TPowerGuid& Active) override;
  std::uint32_t PowerSetActiveScheme(const TPowerGuid* Plan) override;
  // As powrprof lists the plans: all but MissingPlans; nullopt with
  // UnlistedPlans (a system whose list cannot be read, Wine's).
  bool UnlistedPlans = false;
  std::optional<bool> PlanExists(const TPowerGuid& Plan) override {
    Calls.push_back("PowerEnumerate");
    if (UnlistedPlans) return std::nullopt;
    return std::find(MissingPlans.begin(), MissingPlans.end(), Plan) == MissingPlans.end();
  }
  bool HasOverlays() override { return OffersOverlays; }
  std::uint32_t PowerGetEffectiveOverlayScheme(TPowerGuid* Overlay) override;
  std::uint32_t PowerGetActualOverlayScheme(TPowerGuid* Overlay) override;
  std::uint32_t PowerSetActiveOverlayScheme(const TPowerGuid& Overlay) override;
  TPowerSource PowerSource() override;
  bool HasSystemBattery = true;
  bool HasBattery() override { return HasSystemBattery; }
  int Battery = -1;  // percent, -1 unknown
  int BatteryPercent() override { return Battery; }
  // Windows 11's setters of either source's mode.
  bool OffersSourceModes = false;
  bool HasSourceModes() override { return OffersOverlays && OffersSourceModes; }
  std::uint32_t PowerGetUserConfiguredPowerMode(TPowerSource Source, TPowerGuid* Mode) override;
  std::uint32_t PowerSetUserConfiguredPowerMode(TPowerSource Source, const TPowerGuid& Mode) override;
  void Wait(unsigned Milliseconds) override;

  // The lid-close action as Windows keeps it: a value per plan and source
  // (1, "sleep", unless told), written into the plan by a write and in
  // force only once the plan is made active again; a policy may manage it.
  std::uint32_t PowerReadValueIndex(const TPowerGuid& Plan, TPowerSource Source, const TPowerGuid& Subgroup,
                                    const TPowerGuid& Setting, std::uint32_t& Value) override;
  std::uint32_t PowerWriteValueIndex(const TPowerGuid& Plan, TPowerSource Source, const TPowerGuid& Subgroup,
                                     const TPowerGuid& Setting, std::uint32_t Value) override;
  std::uint32_t PowerSettingAccessCheck(TPowerSource Which, const TPowerGuid& Setting) override;
  // A group policy manages the lid action of [mains, battery].
  std::array<bool, 2> LidPolicy = {false, false};
  bool FailLidWrite = false;
  // Plans without the setting (a desktop's).
  std::vector<TPowerGuid> PlansWithoutLid;
  // The values stored in each plan, [mains, battery].
  std::map<std::string, std::array<std::uint32_t, 2>> LidStored;
  // What closing the lid does now.
  std::array<std::uint32_t, 2> LidInForce = {1, 1};
  std::array<std::uint32_t, 2>& StoredLid(const TPowerGuid& Plan);
  // The user picks an action in the Control Panel: stored and in force.
  void UserSetsLid(TPowerSource Which, std::uint32_t Value);

  // The process ended: Windows drops its execution state and requests.
  void ProcessEnds() {
    LastExecFlags = 0;
    RequestActive = false;
    SystemRequests.clear();
    DisplayRequests.clear();
    FReasons.clear();
  }

  // The user (or Windows) acts behind Kiwo's back: no call is recorded.
  void UserPicksPlan(const TPowerGuid& Plan);
  void UserPicksMode(const TPowerGuid& Mode);

  // What the random walk of the tray watches. Before each operation Windows
  // can refuse (and each look at the power source), OnCall hears its name
  // and may end the process there (Killed) or move the world (a plug).
  std::function<void(const std::string& Call)> OnCall;
  // The process was killed: from now on nothing it asks has any effect.
  bool Killed = false;
  // Who put each value in force: true for Kiwo. Where Kiwo wrote a value of
  // the user's over another value the user chose, the write is listed here:
  // that is a newer choice lost.
  bool PlanByKiwo = false;
  std::array<bool, 2> ModeByKiwo = {false, false};
  std::map<std::string, std::array<bool, 2>> LidByKiwo;
  std::vector<std::string> Overwrites;

  // The one call that fails, counted from 1 over every operation Windows
  // can refuse (0: none), as an allocation-failure test fails the n-th
  // allocation. FailableCalls counts them.
  int FailCall = 0;
  int FailableCalls = 0;

  // The calls whose text starts with Prefix.
  int Count(const std::string& prefix) const;

 private:
  // True when this operation is the one told to fail, or the process is
  // gone.
  bool FailsNow(const char* Call = "");
  // A write of Kiwo's: a value of the user's over one the user chose since
  // is listed.
  void SetMode(std::size_t Slot, const TPowerGuid& Mode);
  void KiwoWrites(bool& ByKiwo, bool UsersValue, bool Changes, const std::string& What);
  int FNextHandle = 0x100;
  std::map<TPowerHandle, std::string> FReasons;
};

// The ways Windows refuses to make the lid do nothing, for tables of cases:
// a policy manages it, the write is refused, the plan has no such setting.
struct TLidRefusal {
  const char* Name;
  void (*Apply)(TFakePowerOps& Ops);
};
inline const TLidRefusal LidRefusals[] = {
    {"policy", [](TFakePowerOps& o) { o.LidPolicy = {true, true}; }},
    {"refused write", [](TFakePowerOps& o) { o.FailLidWrite = true; }},
    {"plan without the setting", [](TFakePowerOps& o) { o.PlansWithoutLid = {o.ActivePlan}; }},
};


// The default active plan of the fake, "Balanced", in upper-case braced form.
inline const char* const FakeUserPlanText = "{381B4222-F694-41F0-9685-FF5BB260DF2E}";
