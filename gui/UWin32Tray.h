// The notification-area icon of the Win32 backend: its state with the
// shell, its callback message, Explorer's restart, and the menu it opens.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "gui/UForms.h"

// The tray icon's callback message and id.
inline constexpr UINT TrayCallbackMessage = WM_APP + 1;
inline constexpr UINT TrayIconId = 1;

using TShellNotify = BOOL(WINAPI*)(DWORD Message, PNOTIFYICONDATAW Data);

class TWin32TrayIcon {
 public:
  // Window gives the window the icon belongs to (with Create, making it
  // when it does not exist yet); Dispatch runs a handler inside the
  // application's edge; Modal runs the menu's own modal loop.
  TWin32TrayIcon(TShellNotify Shell, TCallback<HWND(bool Create)> Window,
                 TCallback<void(TFunctionRef<void()>)> Dispatch,
                 TCallback<void(TFunctionRef<void()>)> Modal);
  TWin32TrayIcon(const TWin32TrayIcon&) = delete;
  TWin32TrayIcon& operator=(const TWin32TrayIcon&) = delete;

  void Show(TTrayIcon& Tray);
  void Update(TTrayIcon& Tray);
  void Hide(TTrayIcon& Tray);
  void Balloon(TTrayIcon& Tray, const std::string& Title, const std::string& Text);
  // The icon's own messages; false for any other.
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam);

 private:
  NOTIFYICONDATAW IconData(UINT Flags) const;
  void AddIcon();
  void ShowPopupMenu(int X, int Y, bool FromKeyboard = false);

  TShellNotify FShell;
  TCallback<HWND(bool Create)> FWindow;
  TCallback<void(TFunctionRef<void()>)> FDispatch;
  TCallback<void(TFunctionRef<void()>)> FModal;
  TTrayIcon* FTray = nullptr;
  bool FIconAdded = false;
  bool FMenuOpen = false;
  unsigned long long FMenuClosedAt = 0;
  // Explorer broadcasts this when the taskbar (re)starts; only a top-level
  // window hears it, which is why the form is not a message-only window.
  UINT FTaskbarCreated = 0;
};
