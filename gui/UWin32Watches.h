// What the Win32 window registers to hear of: the session's lock (wtsapi32,
// loaded only when a setting asks), the power source and the battery's
// charge, the active plan, and the effective power mode (powrprof, loaded on
// first need). Each registration has an owner and ends with it.
#pragma once

#include <windows.h>

#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"

// Posted by the effective power mode's callback, which runs on a thread of
// the system's: the change is followed on the GUI thread.
inline constexpr UINT PowerModeChangedMessage = WM_APP + 2;

class TWin32Watches {
 public:
  TWin32Watches() = default;
  ~TWin32Watches();
  TWin32Watches(const TWin32Watches&) = delete;
  TWin32Watches& operator=(const TWin32Watches&) = delete;

  // False while the terminal services cannot take it yet (at logon).
  bool WatchSessionLock(HWND Wnd);
  void UnwatchSessionLock(HWND Wnd);
  void WatchPowerStatus(HWND Wnd);
  void UnwatchPowerStatus();
  void WatchPowerChanges(HWND Wnd, bool PowerMode);
  void UnwatchPowerChanges();

 private:
  TUniqueModule FWtsapi;
  TWtsLinks FWtsLinks;
  bool FWatchingLock = false;
  TUniquePowerNotify FSourceNotify;
  TUniquePowerNotify FChargeNotify;
  TUniquePowerNotify FSchemeNotify;
  TUniquePowerNotify FPowerSourceNotify;
  TUniqueModule FPowrprof;
  TPowrprofLinks FPowrprofLinks;
  void* FPowerModeRegistration = nullptr;
};
