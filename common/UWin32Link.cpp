#include "common/UWin32Link.h"

namespace {
template <typename TFunction>
void BindOne(HMODULE Module, TFunction& Slot, const char* Name) {
  Slot = Module == nullptr ? nullptr
                           : reinterpret_cast<TFunction>(
                                 reinterpret_cast<void*>(GetProcAddress(Module, Name)));
}
#define KIWO_BIND(Module, Links, Function) BindOne(Module, (Links).Function, #Function)
}  // namespace

TKernelLinks TKernelLinks::Bind() {
  TKernelLinks links;
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  KIWO_BIND(kernel, links, SetDefaultDllDirectories);
  KIWO_BIND(kernel, links, PowerCreateRequest);
  KIWO_BIND(kernel, links, PowerSetRequest);
  KIWO_BIND(kernel, links, PowerClearRequest);
  return links;
}

TPowrprofLinks TPowrprofLinks::Bind(HMODULE Powrprof) {
  TPowrprofLinks links;
  KIWO_BIND(Powrprof, links, PowerGetActiveScheme);
  KIWO_BIND(Powrprof, links, PowerSetActiveScheme);
  KIWO_BIND(Powrprof, links, PowerGetEffectiveOverlayScheme);
  KIWO_BIND(Powrprof, links, PowerGetActualOverlayScheme);
  KIWO_BIND(Powrprof, links, PowerSetActiveOverlayScheme);
  // All three or none: a half set could change a mode it cannot read back.
  if (links.PowerGetEffectiveOverlayScheme == nullptr || links.PowerGetActualOverlayScheme == nullptr ||
      links.PowerSetActiveOverlayScheme == nullptr) {
    links.PowerGetEffectiveOverlayScheme = nullptr;
    links.PowerGetActualOverlayScheme = nullptr;
    links.PowerSetActiveOverlayScheme = nullptr;
  }
  KIWO_BIND(Powrprof, links, PowerGetUserConfiguredACPowerMode);
  KIWO_BIND(Powrprof, links, PowerGetUserConfiguredDCPowerMode);
  KIWO_BIND(Powrprof, links, PowerSetUserConfiguredACPowerMode);
  KIWO_BIND(Powrprof, links, PowerSetUserConfiguredDCPowerMode);
  if (links.PowerGetUserConfiguredACPowerMode == nullptr || links.PowerGetUserConfiguredDCPowerMode == nullptr ||
      links.PowerSetUserConfiguredACPowerMode == nullptr || links.PowerSetUserConfiguredDCPowerMode == nullptr) {
    links.PowerGetUserConfiguredACPowerMode = nullptr;
    links.PowerGetUserConfiguredDCPowerMode = nullptr;
    links.PowerSetUserConfiguredACPowerMode = nullptr;
    links.PowerSetUserConfiguredDCPowerMode = nullptr;
  }
  KIWO_BIND(Powrprof, links, PowerRegisterForEffectivePowerModeNotifications);
  KIWO_BIND(Powrprof, links, PowerUnregisterFromEffectivePowerModeNotifications);
  return links;
}

TOleLinks TOleLinks::Bind(HMODULE Ole32) {
  TOleLinks links;
  KIWO_BIND(Ole32, links, CoInitializeEx);
  KIWO_BIND(Ole32, links, CoUninitialize);
  return links;
}

TWtsLinks TWtsLinks::Bind(HMODULE Wtsapi32) {
  TWtsLinks links;
  KIWO_BIND(Wtsapi32, links, WTSRegisterSessionNotification);
  KIWO_BIND(Wtsapi32, links, WTSUnRegisterSessionNotification);
  return links;
}

TComctlLinks TComctlLinks::Bind(HMODULE Comctl) {
  TComctlLinks links;
  KIWO_BIND(Comctl, links, TaskDialogIndirect);
  return links;
}

TUniqueModule LoadSystemLibrary(const wchar_t* Name) {
  // LOAD_LIBRARY_SEARCH_SYSTEM32 is refused on Vista and 7 without KB2533623;
  // the absolute System32 path is just as safe there.
  TUniqueModule module(LoadLibraryExW(Name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (module) return module;
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n + 2 + lstrlenW(Name) >= MAX_PATH) return TUniqueModule();
  lstrcatW(path, L"\\");
  lstrcatW(path, Name);
  return TUniqueModule(LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void RestrictDllSearchToSystem32() {
  TKernelLinks kernel = TKernelLinks::Bind();
  if (kernel.SetDefaultDllDirectories != nullptr)
    kernel.SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}
