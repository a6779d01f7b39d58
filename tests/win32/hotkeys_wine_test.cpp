// Registration through user32 on real windows, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/UPorts.h"
#include "common/UUniqueHandle.h"
#include "hotkeys/UHotkeys.h"
#include "support/FakeHotkeyApi.h"

namespace {
// STATIC is a class Windows predefines, so no window class has to be registered first; without
// WS_VISIBLE the window stays off the screen.
class HiddenWindow {
 public:
  HiddenWindow()
      : FWnd(CreateWindowExW(0, L"STATIC", L"kiwo-test", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr)) {}
  TWindowHandle Handle() const { return reinterpret_cast<TWindowHandle>(FWnd.Get()); }

 private:
  TUniqueWindow FWnd;
};

TEST(Win32HotkeysTest, DefaultsRegisterAndUnregisterOnAHiddenWindow) {
  HiddenWindow wnd;
  // Stops here on failure, since Win32 takes a null window in RegisterHotKey to mean the calling
  // thread.
  ASSERT_NE(wnd.Handle(), 0u);
  EXPECT_EQ(RegisterHotkeys(Win32HotkeyApi(), wnd.Handle(), DefaultHotkeyTexts()), "");
  UnregisterHotkeys(Win32HotkeyApi(), wnd.Handle());
  // Free again: a second registration of the same set succeeds.
  EXPECT_EQ(RegisterHotkeys(Win32HotkeyApi(), wnd.Handle(), DefaultHotkeyTexts()), "");
  UnregisterHotkeys(Win32HotkeyApi(), wnd.Handle());
}

TEST(Win32HotkeysTest, ACombinationHeldElsewhereIsReported) {
  HiddenWindow first;
  HiddenWindow second;
  // Only the fifth of the six slots holds a combination, so the answers below can only concern
  // that one.
  std::array<std::string, 6> texts = {"", "", "", "", "Ctrl+Alt+F7", ""};
  EXPECT_EQ(RegisterHotkeys(Win32HotkeyApi(), first.Handle(), texts), "");
  // Windows gives a combination to one window at a time, even within one process; the refused text
  // comes back, where "" means nothing was refused.
  EXPECT_EQ(RegisterHotkeys(Win32HotkeyApi(), second.Handle(), texts), "Ctrl+Alt+F7");
  UnregisterHotkeys(Win32HotkeyApi(), first.Handle());
  EXPECT_EQ(RegisterHotkeys(Win32HotkeyApi(), second.Handle(), texts), "");
  UnregisterHotkeys(Win32HotkeyApi(), second.Handle());
}
}  // namespace
