// The real kernel32 and powrprof bindings.
//
// powrprof.dll is not in the import table: an imported DLL is loaded before
// wWinMain from the executable's own folder first, so a portable kiwo.exe in a
// Downloads folder would run any powrprof.dll planted beside it. It is loaded
// here from System32 only. The power-request functions are looked up too:
// they are missing before Windows 7 and the program must still start there.
#include <windows.h>

#include "power/UPowerOps.h"

namespace {
struct TReasonContext {
  ULONG Version;
  DWORD Flags;
  union {
    struct {
      HMODULE LocalizedReasonModule;
      ULONG LocalizedReasonId;
      ULONG ReasonStringCount;
      LPWSTR* ReasonStrings;
    } Detailed;
    LPWSTR SimpleReasonString;
  } Reason;
};
constexpr ULONG PowerRequestContextVersion = 0;
constexpr DWORD PowerRequestContextSimpleString = 0x1;

using TPowerCreateRequest = HANDLE(WINAPI*)(TReasonContext*);
using TPowerSetRequest = BOOL(WINAPI*)(HANDLE, int);
using TPowerClearRequest = BOOL(WINAPI*)(HANDLE, int);
using TPowerGetActiveScheme = DWORD(WINAPI*)(HKEY, GUID**);
using TPowerSetActiveScheme = DWORD(WINAPI*)(HKEY, const GUID*);

template <typename T>
T Lookup(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  // LOAD_LIBRARY_SEARCH_SYSTEM32 is refused on Vista and 7 without KB2533623;
  // the absolute System32 path is just as safe there.
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr) return module;
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n + 2 + lstrlenW(name) >= MAX_PATH) return nullptr;
  lstrcatW(path, L"\\");
  lstrcatW(path, name);
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

class TWin32PowerOps final : public IPowerOps {
 public:
  TWin32PowerOps() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FCreate = Lookup<TPowerCreateRequest>(kernel, "PowerCreateRequest");
    FSet = Lookup<TPowerSetRequest>(kernel, "PowerSetRequest");
    FClear = Lookup<TPowerClearRequest>(kernel, "PowerClearRequest");
  }
  ~TWin32PowerOps() override {
    if (FPowrprof != nullptr) FreeLibrary(FPowrprof);
  }
  TWin32PowerOps(const TWin32PowerOps&) = delete;
  TWin32PowerOps& operator=(const TWin32PowerOps&) = delete;

  std::uint32_t SetThreadExecutionState(std::uint32_t Flags) override {
    return static_cast<std::uint32_t>(::SetThreadExecutionState(static_cast<EXECUTION_STATE>(Flags)));
  }
  TPowerHandle PowerCreateRequest() override {
    if (FCreate == nullptr) return InvalidPowerHandle;
    TReasonContext reason{};
    reason.Version = PowerRequestContextVersion;
    reason.Flags = PowerRequestContextSimpleString;
    reason.Reason.SimpleReasonString = const_cast<LPWSTR>(PowerRequestReason);
    return FCreate(&reason);
  }
  bool PowerSetRequest(TPowerHandle Request, int Type) override {
    return FSet != nullptr && FSet(Request, Type) != 0;
  }
  void PowerClearRequest(TPowerHandle Request, int Type) override {
    if (FClear != nullptr) FClear(Request, Type);
  }
  void CloseHandle(TPowerHandle Handle) override { ::CloseHandle(Handle); }
  std::uint32_t PowerGetActiveScheme(TPowerGuid** Active) override {
    LoadPowrprof();
    if (FGetScheme == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    GUID* guid = nullptr;
    DWORD result = FGetScheme(nullptr, &guid);
    *Active = reinterpret_cast<TPowerGuid*>(guid);
    return result;
  }
  std::uint32_t PowerSetActiveScheme(const TPowerGuid* Plan) override {
    LoadPowrprof();
    if (FSetScheme == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    return FSetScheme(nullptr, reinterpret_cast<const GUID*>(Plan));
  }
  void LocalFree(void* Memory) override { ::LocalFree(Memory); }

 private:
  // Loaded on the first plan operation: a user who never picks a plan mode,
  // and every start after a clean exit, pays nothing for it.
  void LoadPowrprof() {
    if (FPowrprofTried) return;
    FPowrprofTried = true;
    FPowrprof = LoadSystemLibrary(L"powrprof.dll");
    FGetScheme = Lookup<TPowerGetActiveScheme>(FPowrprof, "PowerGetActiveScheme");
    FSetScheme = Lookup<TPowerSetActiveScheme>(FPowrprof, "PowerSetActiveScheme");
  }

  TPowerCreateRequest FCreate = nullptr;
  TPowerSetRequest FSet = nullptr;
  TPowerClearRequest FClear = nullptr;
  bool FPowrprofTried = false;
  HMODULE FPowrprof = nullptr;
  TPowerGetActiveScheme FGetScheme = nullptr;
  TPowerSetActiveScheme FSetScheme = nullptr;
};

static_assert(sizeof(TPowerGuid) == sizeof(GUID));
}  // namespace

IPowerOpsRef CreateWin32PowerOps() { return std::make_shared<TWin32PowerOps>(); }
