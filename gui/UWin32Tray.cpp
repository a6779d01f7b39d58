// The tray icon of the Win32 backend: identified by the window and id 1 (a
// GUID would tie it to the executable's path and break a moved portable
// copy), NOTIFYICON_VERSION_4, and added again whenever the shell lost it.
#include "gui/UWin32Backend.h"

#include <string>

#include "platform/UUtf16.h"

namespace {
// Fills a fixed-size field of the shell with as much of the text as it holds.
template <size_t Capacity>
void CopyCut(wchar_t (&Target)[Capacity], const std::string& Utf8) {
  std::wstring text = Utf8ToWideCut(Utf8, Capacity - 1);
  text.copy(Target, text.size());
  Target[text.size()] = L'\0';
}

}  // namespace

NOTIFYICONDATAW TWin32Backend::IconData(UINT Flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = FWnd;
  data.uID = TrayIconId;  // identified by window and id: a moved portable copy still works
  data.uFlags = Flags;
  data.uCallbackMessage = TrayCallbackMessage;
  if (FTray != nullptr) {
    data.hIcon = reinterpret_cast<HICON>(FTray->Icon());
    CopyCut(data.szTip, FTray->Hint());  // what the tray can hold, rather than failing
  }
  return data;
}

void TWin32Backend::AddIcon() {
  if (FWnd == nullptr && FForm != nullptr) FForm->Handle();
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

void TWin32Backend::TrayShow(TTrayIcon& Tray) {
  FTray = &Tray;
  FForm = &Tray.Owner();
  AddIcon();
}

void TWin32Backend::TrayUpdate(TTrayIcon& Tray) {
  FTray = &Tray;
  FForm = &Tray.Owner();
  if (!FIconAdded) {
    AddIcon();
    return;
  }
  NOTIFYICONDATAW data = IconData(NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  if (!FShell(NIM_MODIFY, &data)) AddIcon();
}

void TWin32Backend::TrayHide(TTrayIcon& Tray) {
  if (FIconAdded) {
    NOTIFYICONDATAW data = IconData(0);
    FShell(NIM_DELETE, &data);
  }
  FIconAdded = false;
  if (FTray == &Tray) FTray = nullptr;
}

void TWin32Backend::TrayBalloon(TTrayIcon& Tray, const std::string& Title,
                                const std::string& Text) {
  FTray = &Tray;
  if (!FIconAdded) AddIcon();
  if (!FIconAdded) return;
  NOTIFYICONDATAW data = IconData(NIF_INFO);
  CopyCut(data.szInfoTitle, Title);
  CopyCut(data.szInfo, Text);
  data.dwInfoFlags = NIIF_NONE;
  // Ignored since Vista, where the user's accessibility setting decides how
  // long a notification stays; set for the systems that still read it.
  data.uTimeout = 3000;
  FShell(NIM_MODIFY, &data);
}

