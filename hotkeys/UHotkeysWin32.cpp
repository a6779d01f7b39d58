/*
 * Carries IHotkeyApi over to the Windows hotkey functions, through one shared object made on first
 * use.
 */
#include <windows.h>

#include "hotkeys/UHotkeys.h"

namespace {
class TWin32HotkeyApi final : public IHotkeyApi {
 public:
  bool RegisterHotKey(TWindowHandle Wnd, int Id, std::uint32_t Modifiers,
                      std::uint32_t Key) override {
    // Without the leading :: the method would find itself, not Windows' function.
    return ::RegisterHotKey(reinterpret_cast<HWND>(Wnd), Id, Modifiers, Key) != 0;
  }
  void UnregisterHotKey(TWindowHandle Wnd, int Id) override {
    ::UnregisterHotKey(reinterpret_cast<HWND>(Wnd), Id);
  }
};
}  // namespace

IHotkeyApi& Win32HotkeyApi() {
  static TWin32HotkeyApi api;
  return api;
}
