// The Windows operations the power backend rests on, behind one small
// interface: the Windows build binds kernel32 and powrprof, the unit tests a
// recording fake that can be told to fail any of them.
#pragma once

#include <cstdint>
#include <optional>
#include <memory>

struct TPowerGuid {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend bool operator==(const TPowerGuid&, const TPowerGuid&) = default;
};

using TPowerHandle = void*;
inline const TPowerHandle InvalidPowerHandle = reinterpret_cast<TPowerHandle>(~std::uintptr_t{0});

inline constexpr std::uint32_t ES_CONTINUOUS_FLAG = 0x80000000u;
inline constexpr std::uint32_t ES_SYSTEM_REQUIRED_FLAG = 0x00000001u;
inline constexpr std::uint32_t ES_DISPLAY_REQUIRED_FLAG = 0x00000002u;
inline constexpr int PowerRequestExecutionRequiredType = 3;
inline constexpr int PowerRequestSystemRequiredType = 1;
inline constexpr int PowerRequestDisplayRequiredType = 0;
// What PowerSetActiveScheme answers for a plan this PC does not have
// (ERROR_FILE_NOT_FOUND: the plan's key is missing). The code is not
// documented, so ERROR_INVALID_PARAMETER and ERROR_NOT_FOUND count alike;
// other codes are taken as passing failures.
inline constexpr std::uint32_t NoSuchPlanError = 2;
inline constexpr bool IsNoSuchPlan(std::uint32_t Code) {
  return Code == NoSuchPlanError || Code == 87 || Code == 1168;
}
inline constexpr const wchar_t* PowerRequestReason = L"Kiwo: keep the PC awake";

// GUID_MAX_POWER_SAVINGS and GUID_MIN_POWER_SAVINGS, the published plans.
inline constexpr TPowerGuid PowerSaverPlan = {
    0xa1841308, 0x3541, 0x4fab, {0xbc, 0x81, 0xf7, 0x15, 0x56, 0xf2, 0x0b, 0x4a}};
inline constexpr TPowerGuid HighPerformancePlan = {
    0x8c5e7fda, 0xe8bf, 0x4a96, {0x9a, 0x85, 0xa6, 0xe2, 0x3a, 0x8c, 0x63, 0x5c}};

// SCHEME_BALANCED, which every PC has.
inline constexpr TPowerGuid BalancedPlan = {
    0x381b4222, 0xf694, 0x41f0, {0x96, 0x85, 0xff, 0x5b, 0xb2, 0x60, 0xdf, 0x2e}};

// The power modes of the Settings app (Windows 10 1709 and later): overlays
// on the Balanced plan, for machines that offer no other plan.
inline constexpr TPowerGuid BestEfficiencyOverlay = {
    0x961cc777, 0x2547, 0x4f9d, {0x81, 0x74, 0x7d, 0x86, 0x18, 0x1b, 0x8a, 0x7a}};
inline constexpr TPowerGuid BestPerformanceOverlay = {
    0xded574b5, 0x45a0, 0x4f42, {0x87, 0x37, 0x46, 0x34, 0x5c, 0x09, 0xc2, 0x38}};

// What closing the lid does (GUID_SYSTEM_BUTTON_SUBGROUP, the lid-close
// action); 0 is "do nothing".
inline constexpr TPowerGuid SystemButtonSubgroup = {
    0x4f971e89, 0xeebd, 0x4455, {0xa8, 0xde, 0x9e, 0x59, 0x04, 0x0e, 0x73, 0x47}};
inline constexpr TPowerGuid LidCloseAction = {
    0x5ca83367, 0x6e45, 0x459f, {0xa2, 0x7b, 0x47, 0x6b, 0x1d, 0x01, 0xc9, 0x36}};
inline constexpr std::uint32_t LidDoesNothing = 0;

// Where the power comes from, as GetSystemPowerStatus tells it. Windows keeps
// one power mode for each.
enum class TPowerSource { Mains, Battery, Unknown };

class IPowerOps {
 public:
  virtual ~IPowerOps() = default;
  // Non-zero is success.
  virtual std::uint32_t SetThreadExecutionState(std::uint32_t Flags) = 0;
  // Creates a request with the reason "Kiwo: keep the PC awake";
  // InvalidPowerHandle on failure.
  virtual TPowerHandle PowerCreateRequest() = 0;
  // The same with a reason of the caller's (UTF-8), as powercfg /requests
  // lists it.
  virtual TPowerHandle PowerCreateRequestFor(const std::string& Reason) = 0;
  virtual bool PowerSetRequest(TPowerHandle Request, int Type) = 0;
  virtual void PowerClearRequest(TPowerHandle Request, int Type) = 0;
  virtual void CloseHandle(TPowerHandle Handle) = 0;
  // The active plan as a value. 0 is success.
  virtual std::uint32_t PowerGetActiveScheme(TPowerGuid& Active) = 0;
  virtual std::uint32_t PowerSetActiveScheme(const TPowerGuid* Plan) = 0;
  // Whether the PC has Plan, from powrprof's list of plans
  // (PowerEnumerate, ACCESS_SCHEME); nullopt when the list cannot be read.
  virtual std::optional<bool> PlanExists(const TPowerGuid& Plan) = 0;

  // The power-mode overlay functions of powrprof; false when this system
  // has none (before Windows 10 1709, Wine).
  virtual bool HasOverlays() = 0;
  // The power mode the user chose for the present power source. 0 is success.
  virtual std::uint32_t PowerGetEffectiveOverlayScheme(TPowerGuid* Overlay) = 0;
  // The overlay Windows applies now. 0 is success.
  virtual std::uint32_t PowerGetActualOverlayScheme(TPowerGuid* Overlay) = 0;
  // Sets the power mode of the present power source. 0 is success.
  virtual std::uint32_t PowerSetActiveOverlayScheme(const TPowerGuid& Overlay) = 0;
  virtual TPowerSource PowerSource() = 0;
  // False only when Windows says the PC has no system battery: a desktop
  // never runs on battery, so a battery's record can never go back there.
  virtual bool HasBattery() = 0;
  // The battery's charge in percent; -1 when Windows does not know (255).
  virtual int BatteryPercent() = 0;

  // The user's power mode of either source, read and set whatever the source
  // in use (Windows 11: PowerGet/SetUserConfiguredACPowerMode and
  // ...DCPowerMode); false where the system has no such functions.
  virtual bool HasSourceModes() = 0;
  virtual std::uint32_t PowerGetUserConfiguredPowerMode(TPowerSource Source, TPowerGuid* Mode) = 0;
  virtual std::uint32_t PowerSetUserConfiguredPowerMode(TPowerSource Source, const TPowerGuid& Mode) = 0;

  // One setting's value index in Plan for the mains (AC) or the battery
  // (DC) side: PowerRead/WriteACValueIndex and ...DCValueIndex. A write
  // changes the stored plan only; the active plan takes it when it is made
  // active again. 0 is success.
  virtual std::uint32_t PowerReadValueIndex(const TPowerGuid& Plan, TPowerSource Source, const TPowerGuid& Subgroup,
                                            const TPowerGuid& Setting, std::uint32_t& Value) = 0;
  virtual std::uint32_t PowerWriteValueIndex(const TPowerGuid& Plan, TPowerSource Source, const TPowerGuid& Subgroup,
                                             const TPowerGuid& Setting, std::uint32_t Value) = 0;
  // 0 when the user may change Setting's value for Source
  // (ACCESS_AC_POWER_SETTING_INDEX / ACCESS_DC_POWER_SETTING_INDEX);
  // ERROR_ACCESS_DISABLED_BY_POLICY (1260) when a group policy manages it.
  virtual std::uint32_t PowerSettingAccessCheck(TPowerSource Source, const TPowerGuid& Setting) = 0;

  // Waits on the calling thread: a power mode may apply a moment after the
  // call that set it returned.
  virtual void Wait(unsigned Milliseconds) = 0;
};

using IPowerOpsRef = std::shared_ptr<IPowerOps>;

#ifdef _WIN32
// kernel32 and powrprof, each function looked up at run time so that a
// system without it (or Wine, where some are stubs) takes the failure path.
IPowerOpsRef CreateWin32PowerOps();
#endif
