// The tray icon of the Win32 backend: identified by the window and id 1 (a
// GUID would tie it to the executable's path and break a moved portable
// copy), NOTIFYICON_VERSION_4, and added again whenever the shell lost it.
#include "gui/UWin32Tray.h"

#include <windowsx.h>

#include <algorithm>
#include <string>

#include "gui/UWin32Menu.h"
#include "platform/UUtf16.h"

namespace {
// Fills a fixed-size field of the shell with as much of the text as it holds.
template <size_t Capacity>
void CopyCut(wchar_t (&Target)[Capacity], const std::string& Utf8) {
  std::wstring text = Utf8ToWideCut(Utf8, Capacity - 1);
  std::copy(text.begin(), text.end(), Target);
  Target[text.size()] = L'\0';
}

}  // namespace

TWin32TrayIcon::TWin32TrayIcon(TShellNotify Shell, TCallback<HWND(bool Create)> Window,
                               TCallback<void(TFunctionRef<void()>)> Dispatch,
                               TCallback<void(TFunctionRef<void()>)> Modal)
    : FShell(Shell), FWindow(std::move(Window)), FDispatch(std::move(Dispatch)), FModal(std::move(Modal)) {
  FTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
}

NOTIFYICONDATAW TWin32TrayIcon::IconData(UINT Flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = FWindow(false);
  data.uID = TrayIconId;  // identified by window and id: a moved portable copy still works
  data.uFlags = Flags;
  data.uCallbackMessage = TrayCallbackMessage;
  if (FTray != nullptr) {
    data.hIcon = reinterpret_cast<HICON>(FTray->Icon());
    CopyCut(data.szTip, FTray->Hint());  // what the tray can hold, rather than failing
  }
  return data;
}

void TWin32TrayIcon::AddIcon() {
  FWindow(true);
  // NIF_SHOWTIP: with NOTIFYICON_VERSION_4 the shell shows the standard tip
  // only when asked to; without it the icon would have no tip at all.
  NOTIFYICONDATAW data = IconData(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  // After an Explorer restart the shell may still know the icon: then
  // NIM_ADD fails and NIM_MODIFY brings it up to date.
  FIconAdded = FShell(NIM_ADD, &data) || FShell(NIM_MODIFY, &data);
  if (FIconAdded) {
    data.uVersion = NOTIFYICON_VERSION_4;
    FShell(NIM_SETVERSION, &data);
  }
}

void TWin32TrayIcon::Show(TTrayIcon& Tray) {
  FTray = &Tray;
  AddIcon();
}

void TWin32TrayIcon::Update(TTrayIcon& Tray) {
  FTray = &Tray;
  if (!FIconAdded) {
    AddIcon();
    return;
  }
  NOTIFYICONDATAW data = IconData(NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  if (!FShell(NIM_MODIFY, &data)) AddIcon();
}

void TWin32TrayIcon::Hide(TTrayIcon& Tray) {
  if (FIconAdded) {
    NOTIFYICONDATAW data = IconData(0);
    FShell(NIM_DELETE, &data);
  }
  FIconAdded = false;
  if (FTray == &Tray) FTray = nullptr;
}

void TWin32TrayIcon::Balloon(TTrayIcon& Tray, const std::string& Title, const std::string& Text) {
  FTray = &Tray;
  if (!FIconAdded) AddIcon();
  if (!FIconAdded) return;
  NOTIFYICONDATAW data = IconData(NIF_INFO);
  CopyCut(data.szInfoTitle, Title);
  CopyCut(data.szInfo, Text);
  // None in the quiet time, the first hour after a user's very first
  // sign-in, when Windows introduces itself.
  data.dwInfoFlags = NIIF_NONE | NIIF_RESPECT_QUIET_TIME;
  // Ignored since Vista, where the user's accessibility setting decides how
  // long a notification stays; set for the systems that still read it.
  data.uTimeout = 3000;
  FShell(NIM_MODIFY, &data);
}

bool TWin32TrayIcon::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == FTaskbarCreated && FTaskbarCreated != 0) {
    // Explorer restarted (or started late): the icon comes back as it was.
    FIconAdded = false;
    if (FTray != nullptr && FTray->Visible()) FDispatch([this] { AddIcon(); });
    return true;
  }
  if (Msg != TrayCallbackMessage) return false;
  // NOTIFYICON_VERSION_4: the event in LOWORD(lParam), the anchor point in
  // wParam. A right click sends WM_RBUTTONUP and then WM_CONTEXTMENU; the
  // keyboard sends WM_CONTEXTMENU alone. Answering only the latter opens
  // the menu once, from the mouse and from the keyboard.
  // Enter or Space on the icon the keyboard focuses (NIN_KEYSELECT) opens
  // it too. The shell sends Enter's twice: one arriving while the menu is
  // open, or as it closes, is the same key.
  if (LOWORD(LParam) == NIN_BALLOONUSERCLICK) {
    if (FTray != nullptr && FTray->OnBalloonClick) FDispatch([this] { FTray->OnBalloonClick(FTray); });
    return true;
  }
  bool key = LOWORD(LParam) == NIN_KEYSELECT;
  if (LOWORD(LParam) == WM_CONTEXTMENU || key) {
    if (key && (FMenuOpen || GetTickCount64() - FMenuClosedAt < 200)) return true;
    int x = GET_X_LPARAM(WParam);
    int y = GET_Y_LPARAM(WParam);
    FDispatch([this, x, y, key] { ShowPopupMenu(x, y, key); });
  }
  return true;
}

void TWin32TrayIcon::ShowPopupMenu(int X, int Y, bool FromKeyboard) {
  HWND wnd = FWindow(false);
  if (FTray == nullptr || FTray->PopUpMenu == nullptr || wnd == nullptr) return;
  // Before Kiwo takes the foreground: the menu may ask what is in front.
  if (FTray->PopUpMenu->OnPopup) FTray->PopUpMenu->OnPopup();
  TPopupSnapshot menu = BuildPopupSnapshot(FTray->PopUpMenu->Items());
  if (!menu.Menu) return;
  // Without the foreground the menu would not close when the user clicks
  // elsewhere.
  SetForegroundWindow(wnd);
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  flags |= GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  UINT command = 0;
  FMenuOpen = true;
  FModal([&] { command = static_cast<UINT>(TrackPopupMenuEx(menu.Menu.Get(), flags, X, Y, wnd, nullptr)); });
  FMenuOpen = false;
  FMenuClosedAt = GetTickCount64();
  // Closed from the keyboard with nothing chosen (Esc): the focus goes back
  // to the notification area, where the user was.
  if (FromKeyboard && command == 0) {
    NOTIFYICONDATAW data = IconData(0);
    FShell(NIM_SETFOCUS, &data);
  }
  // Without a message after the menu, a second click on the icon would
  // open it and close it at once (the documented TrackPopupMenu remark).
  PostMessageW(wnd, WM_NULL, 0, 0);
  // Already inside the window edge (ShowPopupMenu runs through Dispatch).
  DeliverPopupCommand(menu, command);
}
