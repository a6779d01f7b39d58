// Every Windows function Kiwo binds at run time rather than through the
// import table, in one list. Each pointer's type comes from the SDK's own
// declaration, so a binding cannot disagree with the function it names.
//
// Why at run time: an imported DLL is loaded before wWinMain from the
// executable's own folder first, so a portable kiwo.exe in a Downloads
// folder would run any powrprof.dll planted beside it; and the power-request
// functions and SetDefaultDllDirectories are missing on older systems, where
// Kiwo must still start.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <powrprof.h>
#include <wtsapi32.h>

#include "common/UUniqueHandle.h"

// One list per DLL, each function named once (X(Name, Type)): the list
// declares the pointers and binds them. The type comes from the SDK's own
// declaration through decltype, which does not use the function, so it stays
// out of the import table.
#define KIWO_SDK(Function) decltype(&::Function)

// The power-mode functions of Windows 10 1709 and later are in no SDK
// header: their types are the one exception typed here. The GUID goes by
// value to the setter (on x64, as a pointer to a copy).
using TGetOverlay = DWORD(WINAPI*)(GUID* Overlay);
using TSetOverlay = DWORD(WINAPI*)(GUID Overlay);
// Windows 11: the user's power mode of each source, whichever is in use
// (powrprof.h of the Windows SDK; MinGW-w64 declares none of them).
using TGetSourceMode = DWORD(WINAPI*)(GUID* Mode);
using TSetSourceMode = DWORD(WINAPI*)(const GUID* Mode);
// Windows 10 1809: told when the effective power mode changes, on a thread
// of the system's (powersetting.h).
using TEffectiveModeCallback = void(CALLBACK*)(int Mode, void* Context);
using TRegisterEffectiveMode = HRESULT(WINAPI*)(ULONG Version, TEffectiveModeCallback Callback, void* Context,
                                                void** Registration);
using TUnregisterEffectiveMode = HRESULT(WINAPI*)(void* Registration);

// kernel32, always loaded. SetDefaultDllDirectories: Windows 8, or 7 with
// KB2533623; the power requests: Windows 7.
#define KIWO_KERNEL_LINKS(X)                                         \
  X(SetDefaultDllDirectories, KIWO_SDK(SetDefaultDllDirectories))    \
  X(PowerCreateRequest, KIWO_SDK(PowerCreateRequest))                \
  X(PowerSetRequest, KIWO_SDK(PowerSetRequest))                      \
  X(PowerClearRequest, KIWO_SDK(PowerClearRequest))

// powrprof, loaded on the first plan operation.
#define KIWO_POWRPROF_LINKS(X)                                                          \
  X(PowerGetActiveScheme, KIWO_SDK(PowerGetActiveScheme))                               \
  X(PowerSetActiveScheme, KIWO_SDK(PowerSetActiveScheme))                               \
  X(PowerEnumerate, KIWO_SDK(PowerEnumerate))                                           \
  X(PowerReadACValueIndex, KIWO_SDK(PowerReadACValueIndex))                             \
  X(PowerReadDCValueIndex, KIWO_SDK(PowerReadDCValueIndex))                             \
  X(PowerWriteACValueIndex, KIWO_SDK(PowerWriteACValueIndex))                           \
  X(PowerWriteDCValueIndex, KIWO_SDK(PowerWriteDCValueIndex))                           \
  X(PowerSettingAccessCheck, KIWO_SDK(PowerSettingAccessCheck))                         \
  X(PowerGetEffectiveOverlayScheme, TGetOverlay)                                        \
  X(PowerGetActualOverlayScheme, TGetOverlay)                                           \
  X(PowerSetActiveOverlayScheme, TSetOverlay)                                           \
  X(PowerGetUserConfiguredACPowerMode, TGetSourceMode)                                  \
  X(PowerGetUserConfiguredDCPowerMode, TGetSourceMode)                                  \
  X(PowerSetUserConfiguredACPowerMode, TSetSourceMode)                                  \
  X(PowerSetUserConfiguredDCPowerMode, TSetSourceMode)                                  \
  X(PowerRegisterForEffectivePowerModeNotifications, TRegisterEffectiveMode)            \
  X(PowerUnregisterFromEffectivePowerModeNotifications, TUnregisterEffectiveMode)

// ole32, loaded for the first shell open: an idle Kiwo does not load COM.
#define KIWO_OLE_LINKS(X)                       \
  X(CoInitializeEx, KIWO_SDK(CoInitializeEx))   \
  X(CoUninitialize, KIWO_SDK(CoUninitialize))

// wtsapi32, loaded only when a setting asks for lock notifications.
#define KIWO_WTS_LINKS(X)                                                           \
  X(WTSRegisterSessionNotification, KIWO_SDK(WTSRegisterSessionNotification))       \
  X(WTSUnRegisterSessionNotification, KIWO_SDK(WTSUnRegisterSessionNotification))

// comctl32 version 6 (from the manifest), loaded for the first About box
// or Settings window.
#define KIWO_COMCTL_LINKS(X)                          \
  X(TaskDialogIndirect, KIWO_SDK(TaskDialogIndirect)) \
  X(InitCommonControlsEx, KIWO_SDK(InitCommonControlsEx))

// user32, always loaded: the DPI of one window and the metrics at a DPI,
// Windows 10 1607 and later.
// (Declared by the SDK only for Windows 10 builds, which Kiwo's headers do
// not target: typed here.)
using TGetDpiForWindow = UINT(WINAPI*)(HWND Window);
using TSystemParametersInfoForDpi = BOOL(WINAPI*)(UINT Action, UINT Param, PVOID Value, UINT WinIni, UINT Dpi);
using TGetSystemMetricsForDpi = int(WINAPI*)(int Index, UINT Dpi);
#define KIWO_USER_LINKS(X)                                     \
  X(GetDpiForWindow, TGetDpiForWindow)                       \
  X(SystemParametersInfoForDpi, TSystemParametersInfoForDpi) \
  X(GetSystemMetricsForDpi, TGetSystemMetricsForDpi)

#define KIWO_DECLARE_LINK(Name, Type) Type Name = nullptr;

struct TKernelLinks {
  KIWO_KERNEL_LINKS(KIWO_DECLARE_LINK)
  static TKernelLinks Bind();
};

struct TPowrprofLinks {
  KIWO_POWRPROF_LINKS(KIWO_DECLARE_LINK)
  // Kept only in sets: the three overlay functions all or none (a half set
  // could change a mode it cannot read back), the four per-source ones all
  // or none.
  static TPowrprofLinks Bind(HMODULE Powrprof);
};

struct TOleLinks {
  KIWO_OLE_LINKS(KIWO_DECLARE_LINK)
  static TOleLinks Bind(HMODULE Ole32);
};

struct TWtsLinks {
  KIWO_WTS_LINKS(KIWO_DECLARE_LINK)
  static TWtsLinks Bind(HMODULE Wtsapi32);
};

struct TUserLinks {
  KIWO_USER_LINKS(KIWO_DECLARE_LINK)
  static TUserLinks Bind();
};

struct TComctlLinks {
  KIWO_COMCTL_LINKS(KIWO_DECLARE_LINK)
  static TComctlLinks Bind(HMODULE Comctl);
};

#undef KIWO_DECLARE_LINK

// The DLL from System32 only, never from the executable's folder.
TUniqueModule LoadSystemLibrary(const wchar_t* Name);

// A DLL that is not in the import table would otherwise be searched for in
// the executable's folder first, where a download folder may hold a planted
// one; the current folder leaves the search too. Called first thing by both
// programs.
void RestrictDllSearchToSystem32();
