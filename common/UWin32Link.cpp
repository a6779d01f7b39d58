/*
 * Fills tables of function pointers from loaded DLLs, and loads DLLs from System32. Each list in
 * the header is expanded with KIWO_BIND_LINK, so that every name in it becomes one lookup into the
 * field of the same name. A function this Windows lacks, or a null module, leaves null, so a
 * pointer is tested before the call. The pointers hold no reference: the module must stay loaded
 * while they are used.
 */
#include "common/UWin32Link.h"

namespace {
template <typename TFunction>
void BindOne(HMODULE Module, TFunction& Slot, const char* Name) {
  Slot = Module == nullptr ? nullptr
                           : reinterpret_cast<TFunction>(
                                 reinterpret_cast<void*>(GetProcAddress(Module, Name)));
}
}  // namespace

// Needs locals named module and links where it is expanded.
#define KIWO_BIND_LINK(Name, Type) BindOne(module, links.Name, #Name);

TKernelLinks TKernelLinks::Bind() {
  TKernelLinks links;
  HMODULE module = GetModuleHandleW(L"kernel32.dll");
  KIWO_KERNEL_LINKS(KIWO_BIND_LINK)
  return links;
}

TPowrprofLinks TPowrprofLinks::Bind(HMODULE module) {
  TPowrprofLinks links;
  KIWO_POWRPROF_LINKS(KIWO_BIND_LINK)
  if (links.PowerGetEffectiveOverlayScheme == nullptr || links.PowerGetActualOverlayScheme == nullptr ||
      links.PowerSetActiveOverlayScheme == nullptr) {
    // One missing function drops the whole set, so testing one pointer answers for all three.
    links.PowerGetEffectiveOverlayScheme = nullptr;
    links.PowerGetActualOverlayScheme = nullptr;
    links.PowerSetActiveOverlayScheme = nullptr;
  }
  if (links.PowerGetUserConfiguredACPowerMode == nullptr || links.PowerGetUserConfiguredDCPowerMode == nullptr ||
      links.PowerSetUserConfiguredACPowerMode == nullptr || links.PowerSetUserConfiguredDCPowerMode == nullptr) {
    links.PowerGetUserConfiguredACPowerMode = nullptr;
    links.PowerGetUserConfiguredDCPowerMode = nullptr;
    links.PowerSetUserConfiguredACPowerMode = nullptr;
    links.PowerSetUserConfiguredDCPowerMode = nullptr;
  }
  return links;
}

TOleLinks TOleLinks::Bind(HMODULE module) {
  TOleLinks links;
  KIWO_OLE_LINKS(KIWO_BIND_LINK)
  return links;
}

TWtsLinks TWtsLinks::Bind(HMODULE module) {
  TWtsLinks links;
  KIWO_WTS_LINKS(KIWO_BIND_LINK)
  return links;
}

TUserLinks TUserLinks::Bind() {
  TUserLinks links;
  HMODULE module = GetModuleHandleW(L"user32.dll");
  KIWO_USER_LINKS(KIWO_BIND_LINK)
  return links;
}

TComctlLinks TComctlLinks::Bind(HMODULE module) {
  TComctlLinks links;
  KIWO_COMCTL_LINKS(KIWO_BIND_LINK)
  return links;
}

#undef KIWO_BIND_LINK

TUniqueModule LoadSystemLibrary(const wchar_t* Name) {
  // LOAD_LIBRARY_SEARCH_SYSTEM32 is refused on Vista and 7 without KB2533623;
  // the absolute System32 path is just as safe there.
  TUniqueModule module(LoadLibraryExW(Name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (module) return module;
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  // n leaves out the terminator; the 2 are the backslash and the terminator. C:\Windows\system32
  // (19) with powrprof.dll (12) needs 33. Where the buffer is too short, n is the size needed and
  // is refused here too.
  if (n == 0 || n + 2 + lstrlenW(Name) >= MAX_PATH) return TUniqueModule();
  lstrcatW(path, L"\\");
  lstrcatW(path, Name);
  // With a full path, this flag starts the search for the DLL's own imports in System32.
  return TUniqueModule(LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void RestrictDllSearchToSystem32() {
  TKernelLinks kernel = TKernelLinks::Bind();
  if (kernel.SetDefaultDllDirectories != nullptr)
    kernel.SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}
