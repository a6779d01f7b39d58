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

// decltype does not use the function, so it stays out of the import table.
#define KIWO_LINK(Function) decltype(&::Function) Function = nullptr

// kernel32, always loaded.
struct TKernelLinks {
  KIWO_LINK(SetDefaultDllDirectories);  // Windows 8, or 7 with KB2533623
  KIWO_LINK(PowerCreateRequest);        // Windows 7
  KIWO_LINK(PowerSetRequest);
  KIWO_LINK(PowerClearRequest);
  static TKernelLinks Bind();
};

// powrprof, loaded on the first plan operation.
struct TPowrprofLinks {
  KIWO_LINK(PowerGetActiveScheme);
  KIWO_LINK(PowerSetActiveScheme);
  // The power-mode functions of Windows 10 1709 and later are in no SDK
  // header: their types are the one exception typed here. The GUID goes by
  // value to the setter (on x64, as a pointer to a copy).
  DWORD(WINAPI* PowerGetEffectiveOverlayScheme)(GUID* EffectiveOverlayGuid) = nullptr;
  DWORD(WINAPI* PowerGetActualOverlayScheme)(GUID* ActualOverlayGuid) = nullptr;
  DWORD(WINAPI* PowerSetActiveOverlayScheme)(GUID OverlaySchemeGuid) = nullptr;
  // Windows 11: the user's power mode of each source, whichever is in use
  // (powrprof.h of the Windows SDK; MinGW-w64 declares none of them).
  DWORD(WINAPI* PowerGetUserConfiguredACPowerMode)(GUID* PowerModeGuid) = nullptr;
  DWORD(WINAPI* PowerGetUserConfiguredDCPowerMode)(GUID* PowerModeGuid) = nullptr;
  DWORD(WINAPI* PowerSetUserConfiguredACPowerMode)(const GUID* PowerModeGuid) = nullptr;
  DWORD(WINAPI* PowerSetUserConfiguredDCPowerMode)(const GUID* PowerModeGuid) = nullptr;
  // Windows 10 1809: told when the effective power mode changes, on a
  // thread of the system's (powersetting.h).
  HRESULT(WINAPI* PowerRegisterForEffectivePowerModeNotifications)(
      ULONG Version, void(CALLBACK* Callback)(int Mode, void* Context), void* Context,
      void** RegistrationHandle) = nullptr;
  HRESULT(WINAPI* PowerUnregisterFromEffectivePowerModeNotifications)(void* RegistrationHandle) = nullptr;
  static TPowrprofLinks Bind(HMODULE Powrprof);
};

// ole32, loaded for the first shell open: an idle Kiwo does not load COM.
struct TOleLinks {
  KIWO_LINK(CoInitializeEx);
  KIWO_LINK(CoUninitialize);
  static TOleLinks Bind(HMODULE Ole32);
};

// wtsapi32, loaded only when a setting asks for lock notifications.
struct TWtsLinks {
  KIWO_LINK(WTSRegisterSessionNotification);
  KIWO_LINK(WTSUnRegisterSessionNotification);
  static TWtsLinks Bind(HMODULE Wtsapi32);
};

// comctl32 version 6 (from the manifest), loaded for the first About box.
struct TComctlLinks {
  KIWO_LINK(TaskDialogIndirect);
  static TComctlLinks Bind(HMODULE Comctl);
};

#undef KIWO_LINK

// The DLL from System32 only, never from the executable's folder.
TUniqueModule LoadSystemLibrary(const wchar_t* Name);

// A DLL that is not in the import table would otherwise be searched for in
// the executable's folder first, where a download folder may hold a planted
// one; the current folder leaves the search too. Called first thing by both
// programs.
void RestrictDllSearchToSystem32();
