// The real kernel32 and powrprof bindings, bound at run time (common/UWin32Link.h
// says why).
#include <windows.h>

#include <cstring>

#include "common/UWin32Link.h"
#include "power/UPowerOps.h"
#include "platform/UUtf16.h"

namespace {
// Forwards each power operation to its Windows function and turns a missing function into that
// call's ordinary failure answer, so callers need no separate check. The kernel32 links are bound
// in the constructor; powrprof is loaded once, by the first operation that needs it, and stays
// loaded for the object's life. Operations on powrprof therefore go through LoadPowrprof first,
// directly or by way of HasOverlays or HasSourceModes. Plans and settings cross the border as
// TPowerGuid, viewed or copied as GUID, which rests on the size assertion after the class.
class TWin32PowerOps final : public IPowerOps {
 public:
  TWin32PowerOps() : FKernel(TKernelLinks::Bind()) {}

  // Windows keeps this state per thread, so a continuous hold must be ended from the thread that
  // began it. The answer is the previous state, 0 on failure.
  std::uint32_t SetThreadExecutionState(std::uint32_t Flags) override {
    return static_cast<std::uint32_t>(::SetThreadExecutionState(static_cast<EXECUTION_STATE>(Flags)));
  }
  TPowerHandle PowerCreateRequest() override {
    // The same value Windows returns for a failed creation, so the caller has one failure to test
    // for.
    if (FKernel.PowerCreateRequest == nullptr) return InvalidPowerHandle;
    REASON_CONTEXT reason{};
    reason.Version = POWER_REQUEST_CONTEXT_VERSION;
    reason.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    // The Windows structure wants a non-const pointer; the cast only meets that type.
    reason.Reason.SimpleReasonString = const_cast<LPWSTR>(PowerRequestReason);
    return FKernel.PowerCreateRequest(&reason);
  }
  TPowerHandle PowerCreateRequestFor(const std::string& Reason) override {
    if (FKernel.PowerCreateRequest == nullptr) return InvalidPowerHandle;
    // A named local, because the context stores just a pointer to the text, which must stay valid
    // through the call.
    std::wstring text = Utf8ToWide(Reason);
    REASON_CONTEXT reason{};
    reason.Version = POWER_REQUEST_CONTEXT_VERSION;
    reason.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    reason.Reason.SimpleReasonString = text.data();
    return FKernel.PowerCreateRequest(&reason);
  }
  bool PowerSetRequest(TPowerHandle Request, int Type) override {
    return FKernel.PowerSetRequest != nullptr &&
           FKernel.PowerSetRequest(Request, static_cast<POWER_REQUEST_TYPE>(Type)) != 0;
  }
  void PowerClearRequest(TPowerHandle Request, int Type) override {
    if (FKernel.PowerClearRequest != nullptr)
      FKernel.PowerClearRequest(Request, static_cast<POWER_REQUEST_TYPE>(Type));
  }
  // The leading :: matters: without it the member would call itself without end.
  void CloseHandle(TPowerHandle Handle) override { ::CloseHandle(Handle); }
  std::uint32_t PowerGetActiveScheme(TPowerGuid& Active) override {
    LoadPowrprof();
    if (FPowrprofLinks.PowerGetActiveScheme == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    GUID* guid = nullptr;
    DWORD result = FPowrprofLinks.PowerGetActiveScheme(nullptr, &guid);
    // Windows allocates the answer; it is freed here, right after the read.
    TUniqueLocal<GUID> owned(guid);
    // Active is written on success alone; after a failure it keeps what the caller had in it.
    if (result == 0 && owned) std::memcpy(&Active, owned.Get(), sizeof Active);
    // A success code without a plan becomes an error, so 0 always means that Active was filled.
    return result == 0 && !owned ? ERROR_INVALID_DATA : result;
  }
  std::optional<bool> PlanExists(const TPowerGuid& Plan) override {
    LoadPowrprof();
    if (FPowrprofLinks.PowerEnumerate == nullptr) return std::nullopt;
    // The bound ends the loop even if the list never reports its end; that case answers nullopt
    // below, not false.
    for (ULONG index = 0; index < 1024; ++index) {
      GUID scheme{};
      // Reset on every round, since the call takes the buffer's size in it and writes the size
      // used back.
      DWORD size = sizeof scheme;
      DWORD result = FPowrprofLinks.PowerEnumerate(nullptr, nullptr, nullptr, ACCESS_SCHEME, index,
                                                   reinterpret_cast<UCHAR*>(&scheme), &size);
      // Only reaching the end of the list proves the plan absent; any other error leaves the
      // question open.
      if (result == ERROR_NO_MORE_ITEMS) return false;
      if (result != ERROR_SUCCESS) return std::nullopt;
      if (std::memcmp(&scheme, &Plan, sizeof scheme) == 0) return true;
    }
    return std::nullopt;
  }
  std::uint32_t PowerSetActiveScheme(const TPowerGuid* Plan) override {
    LoadPowrprof();
    if (FPowrprofLinks.PowerSetActiveScheme == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    return FPowrprofLinks.PowerSetActiveScheme(nullptr, reinterpret_cast<const GUID*>(Plan));
  }

  bool HasOverlays() override {
    LoadPowrprof();
    return FPowrprofLinks.PowerSetActiveOverlayScheme != nullptr;
  }
  std::uint32_t PowerGetEffectiveOverlayScheme(TPowerGuid* Overlay) override {
    if (!HasOverlays()) return ERROR_CALL_NOT_IMPLEMENTED;
    return FPowrprofLinks.PowerGetEffectiveOverlayScheme(reinterpret_cast<GUID*>(Overlay));
  }
  std::uint32_t PowerGetActualOverlayScheme(TPowerGuid* Overlay) override {
    if (!HasOverlays()) return ERROR_CALL_NOT_IMPLEMENTED;
    return FPowrprofLinks.PowerGetActualOverlayScheme(reinterpret_cast<GUID*>(Overlay));
  }
  std::uint32_t PowerSetActiveOverlayScheme(const TPowerGuid& Overlay) override {
    if (!HasOverlays()) return ERROR_CALL_NOT_IMPLEMENTED;
    // This function takes its GUID by value, where the plan setter takes a pointer, hence the
    // copy.
    GUID guid;
    static_assert(sizeof guid == sizeof Overlay);
    std::memcpy(&guid, &Overlay, sizeof guid);
    return FPowrprofLinks.PowerSetActiveOverlayScheme(guid);
  }
  TPowerSource PowerSource() override {
    SYSTEM_POWER_STATUS status;
    if (!GetSystemPowerStatus(&status)) return TPowerSource::Unknown;
    // 0 is battery and 1 is mains; anything else, such as 255, is Unknown.
    if (status.ACLineStatus == 0) return TPowerSource::Battery;
    return status.ACLineStatus == 1 ? TPowerSource::Mains : TPowerSource::Unknown;
  }
  // A failed query answers true as well: LoadRecords discards a battery's record on false, so
  // doubt must keep it.
  bool HasBattery() override {
    SYSTEM_POWER_STATUS status;
    // 128: no system battery; 255: unknown, which is no proof of none.
    return !GetSystemPowerStatus(&status) || status.BatteryFlag != 128;
  }
  bool HasSourceModes() override {
    LoadPowrprof();
    return HasOverlays() && FPowrprofLinks.PowerSetUserConfiguredACPowerMode != nullptr;
  }
  std::uint32_t PowerGetUserConfiguredPowerMode(TPowerSource Source, TPowerGuid* Mode) override {
    if (!HasSourceModes()) return ERROR_CALL_NOT_IMPLEMENTED;
    GUID* guid = reinterpret_cast<GUID*>(Mode);
    // Only Battery selects the DC function; Unknown is handled as mains, here and in the other
    // per-source calls.
    return Source == TPowerSource::Battery ? FPowrprofLinks.PowerGetUserConfiguredDCPowerMode(guid)
                                           : FPowrprofLinks.PowerGetUserConfiguredACPowerMode(guid);
  }
  std::uint32_t PowerSetUserConfiguredPowerMode(TPowerSource Source, const TPowerGuid& Mode) override {
    if (!HasSourceModes()) return ERROR_CALL_NOT_IMPLEMENTED;
    const GUID* guid = reinterpret_cast<const GUID*>(&Mode);
    return Source == TPowerSource::Battery ? FPowrprofLinks.PowerSetUserConfiguredDCPowerMode(guid)
                                           : FPowrprofLinks.PowerSetUserConfiguredACPowerMode(guid);
  }
  std::uint32_t PowerReadValueIndex(const TPowerGuid& Plan, TPowerSource Source, const TPowerGuid& Subgroup,
                                    const TPowerGuid& Setting, std::uint32_t& Value) override {
    LoadPowrprof();
    auto read = Source == TPowerSource::Battery ? FPowrprofLinks.PowerReadDCValueIndex
                                                : FPowrprofLinks.PowerReadACValueIndex;
    if (read == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    // Read into a local first, so that a failed read leaves the caller's Value alone.
    DWORD value = 0;
    DWORD result = read(nullptr, Guid(Plan), Guid(Subgroup), Guid(Setting), &value);
    if (result == 0) Value = value;
    return result;
  }
  std::uint32_t PowerWriteValueIndex(const TPowerGuid& Plan, TPowerSource Source, const TPowerGuid& Subgroup,
                                     const TPowerGuid& Setting, std::uint32_t Value) override {
    LoadPowrprof();
    auto write = Source == TPowerSource::Battery ? FPowrprofLinks.PowerWriteDCValueIndex
                                                 : FPowrprofLinks.PowerWriteACValueIndex;
    if (write == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    return write(nullptr, Guid(Plan), Guid(Subgroup), Guid(Setting), Value);
  }
  std::uint32_t PowerSettingAccessCheck(TPowerSource Source, const TPowerGuid& Setting) override {
    LoadPowrprof();
    // A non-zero answer, so a check that cannot be made does not count as permission.
    if (FPowrprofLinks.PowerSettingAccessCheck == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    // ACCESS_INDIVIDUAL_SETTING asks whether the setting exists, not who
    // manages its value: a policy is set per source, and so is asked.
    return FPowrprofLinks.PowerSettingAccessCheck(
        Source == TPowerSource::Battery ? ACCESS_DC_POWER_SETTING_INDEX : ACCESS_AC_POWER_SETTING_INDEX,
        Guid(Setting));
  }
  void Wait(unsigned Milliseconds) override { ::Sleep(Milliseconds); }
  int BatteryPercent() override {
    SYSTEM_POWER_STATUS status;
    // 100 is still a charge; 101 and up, including 255 for unknown, give -1.
    if (!GetSystemPowerStatus(&status) || status.BatteryLifePercent > 100) return -1;
    return status.BatteryLifePercent;
  }

 private:
  // No copy is made: the pointer is good only as long as the TPowerGuid passed in.
  static const GUID* Guid(const TPowerGuid& Value) { return reinterpret_cast<const GUID*>(&Value); }
  // Loaded on the first plan operation: a user who never picks a plan mode,
  // and every start after a clean exit, pays nothing for it.
  void LoadPowrprof() {
    if (FPowrprofTried) return;
    // Set before the load, so a failed load is not tried again on every later call.
    FPowrprofTried = true;
    FPowrprof = LoadSystemLibrary(L"powrprof.dll");
    FPowrprofLinks = TPowrprofLinks::Bind(FPowrprof.Get());
  }

  TKernelLinks FKernel;
  bool FPowrprofTried = false;
  // Owns the module the links point into: they may be called only while it stays loaded.
  TUniqueModule FPowrprof;
  TPowrprofLinks FPowrprofLinks;
};

// PlanExists compares and PowerGetActiveScheme copies whole GUIDs as raw bytes, which needs equal
// sizes.
static_assert(sizeof(TPowerGuid) == sizeof(GUID));
}  // namespace

// Not make_shared: without RTTI, its control block's deleter lookup links
// libstdc++'s shared_ptr member, and with it a lock table (3.5 KB).
IPowerOpsRef CreateWin32PowerOps() { return IPowerOpsRef(new TWin32PowerOps()); }
