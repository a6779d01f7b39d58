/*
 * Backs the hotkey and clock ports with direct Win32 calls. Neither class has fields, so one
 * shared object of each serves every caller.
 */
#include <windows.h>

#include "app/UPorts.h"

namespace {
class TWin32HotkeyApi final : public IHotkeyApi {
 public:
  bool RegisterHotKey(TWindowHandle Wnd, int Id, std::uint32_t Modifiers,
                      std::uint32_t Key) override {
    // The leading :: is needed: the member's own name hides the Windows function inside the class.
    return ::RegisterHotKey(reinterpret_cast<HWND>(Wnd), Id, Modifiers, Key) != 0;
  }
  void UnregisterHotKey(TWindowHandle Wnd, int Id) override {
    ::UnregisterHotKey(reinterpret_cast<HWND>(Wnd), Id);
  }
};

class TWin32Clock final : public IClock {
 public:
  std::uint64_t GetTickCount64() override { return ::GetTickCount64(); }
  double Now() override {
    SYSTEMTIME t;
    GetLocalTime(&t);
    // Counted from 1899-12-30: noon on 1900-01-01 gives 2.5.
    return LocalTimeToDays(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                           t.wMilliseconds);
  }
};
}  // namespace

IHotkeyApi& Win32HotkeyApi() {
  static TWin32HotkeyApi api;
  return api;
}

IClock& Win32Clock() {
  static TWin32Clock clock;
  return clock;
}
