/*
 * Ties each TTimer to a window timer id: Update sets or kills it, Fired leads a WM_TIMER id back
 * to its timer.
 */
#include "gui/UWin32Timers.h"

void TWin32Timers::Update(TTimer& Timer, HWND Window) {
  auto it = FTimers.find(&Timer);
  if (!Timer.Enabled()) {
    if (it != FTimers.end()) {
      if (Window != nullptr) KillTimer(Window, it->second);
      FTimers.erase(it);
    }
    return;
  }
  // A new id enters the map only once SetTimer succeeds; its number is spent either way.
  UINT_PTR id = it != FTimers.end() ? it->second : FNextId++;
  // Setting an existing id again restarts it with the new interval.
  if (SetTimer(Window, id, Timer.Interval(), nullptr) != 0) FTimers[&Timer] = id;
}

void TWin32Timers::KillAll(HWND Window) {
  for (auto& [timer, id] : FTimers) KillTimer(Window, id);
  FTimers.clear();
}

TTimer* TWin32Timers::Fired(WPARAM Id) const {
  for (const auto& [timer, id] : FTimers) {
    if (id == Id) return timer;
  }
  return nullptr;
}
