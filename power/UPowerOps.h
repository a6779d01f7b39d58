// The eight Windows operations the power backend rests on, behind one small
// interface: the Windows build binds kernel32 and powrprof, the unit tests a
// recording fake that can be told to fail any of them.
#pragma once

#include <cstdint>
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
// What PowerSetActiveScheme answers for a plan this PC does not have
// (ERROR_FILE_NOT_FOUND: the plan's key is missing); other codes are taken as
// passing failures.
inline constexpr std::uint32_t NoSuchPlanError = 2;
inline constexpr const wchar_t* PowerRequestReason = L"Kiwo: keep the PC awake";

// GUID_MAX_POWER_SAVINGS and GUID_MIN_POWER_SAVINGS, the published plans.
inline constexpr TPowerGuid PowerSaverPlan = {
    0xa1841308, 0x3541, 0x4fab, {0xbc, 0x81, 0xf7, 0x15, 0x56, 0xf2, 0x0b, 0x4a}};
inline constexpr TPowerGuid HighPerformancePlan = {
    0x8c5e7fda, 0xe8bf, 0x4a96, {0x9a, 0x85, 0xa6, 0xe2, 0x3a, 0x8c, 0x63, 0x5c}};

class IPowerOps {
 public:
  virtual ~IPowerOps() = default;
  // Non-zero is success.
  virtual std::uint32_t SetThreadExecutionState(std::uint32_t Flags) = 0;
  // Creates a request with the reason "Kiwo: keep the PC awake";
  // InvalidPowerHandle on failure.
  virtual TPowerHandle PowerCreateRequest() = 0;
  virtual bool PowerSetRequest(TPowerHandle Request, int Type) = 0;
  virtual void PowerClearRequest(TPowerHandle Request, int Type) = 0;
  virtual void CloseHandle(TPowerHandle Handle) = 0;
  // 0 is success; *Active then points to memory that LocalFree releases.
  virtual std::uint32_t PowerGetActiveScheme(TPowerGuid** Active) = 0;
  virtual std::uint32_t PowerSetActiveScheme(const TPowerGuid* Plan) = 0;
  virtual void LocalFree(void* Memory) = 0;
};

using IPowerOpsRef = std::shared_ptr<IPowerOps>;

#ifdef _WIN32
// kernel32 and powrprof, each function looked up at run time so that a
// system without it (or Wine, where some are stubs) takes the failure path.
IPowerOpsRef CreateWin32PowerOps();
#endif
