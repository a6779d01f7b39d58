// The timers of the Win32 backend: one window timer per TTimer, found
// again by its id when WM_TIMER arrives.
#pragma once

#include <windows.h>

#include "common/UFlatMap.h"
#include "gui/UForms.h"

class TWin32Timers {
 public:
  // Sets, restarts or kills the timer's window timer on Window.
  void Update(TTimer& Timer, HWND Window);
  void KillAll(HWND Window);
  // The timer a WM_TIMER is for; null for an id that is not one of ours.
  TTimer* Fired(WPARAM Id) const;

 private:
  TFlatMap<TTimer*, UINT_PTR> FTimers;
  UINT_PTR FNextId = 1;
};
