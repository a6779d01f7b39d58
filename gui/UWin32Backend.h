// The Win32 realisation of the component layer: the hidden window and its
// message pump, the timers and the tray icon; the menu, the boxes and the
// registrations have units of their own.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <vector>

#include "gui/UGuiBackend.h"
#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"
#include "gui/UWin32Dialogs.h"
#include "gui/UWin32Menu.h"
#include "gui/UWin32Watches.h"

// The tray icon's callback message and id (gui/UWin32Tray.cpp).
inline constexpr UINT TrayCallbackMessage = WM_APP + 1;
inline constexpr UINT TrayIconId = 1;

using TShellNotify = BOOL(WINAPI*)(DWORD Message, PNOTIFYICONDATAW Data);

// The class of the window kiwo.com hears the list of holds on.
inline constexpr const wchar_t* KiwoReplyClass = L"KiwoReplyWindow";

class TWin32Backend final : public IGuiBackend {
 public:
  // Shell is the notification area's entry point: Shell_NotifyIconW, or a
  // recording shell in the contract tests.
  explicit TWin32Backend(HINSTANCE Instance, TShellNotify Shell = ::Shell_NotifyIconW);
  ~TWin32Backend() override;
  TWin32Backend(const TWin32Backend&) = delete;
  TWin32Backend& operator=(const TWin32Backend&) = delete;

  TWindowHandle CreateFormWindow(TForm& Form) override;
  void DestroyFormWindow(TForm& Form, TWindowHandle Handle) override;
  void TrayShow(TTrayIcon& Tray) override;
  void TrayUpdate(TTrayIcon& Tray) override;
  void TrayHide(TTrayIcon& Tray) override;
  void TrayBalloon(TTrayIcon& Tray, const std::string& Title, const std::string& Text) override;
  void TimerUpdate(TTimer& Timer) override;
  int SmallIconSize() override;
  TIconHandle LoadIconFile(const std::string& Path, int Size) override;
  void DestroyIcon(TIconHandle Icon) override;
  TModalResult MessageDlg(const std::string& Caption, const std::string& Msg, TMsgDlgType DlgType,
                          unsigned Buttons) override;
  void ShowError(const std::string& Caption, const std::string& Text) override;
  bool OpenURL(const std::string& Url) override;
  bool EditFile(const std::string& Path) override { return FDialogs.EditFile(Path); }
  bool WatchSessionLock(TForm& Form) override;
  void UnwatchSessionLock(TForm& Form) override;
  void WatchPowerStatus(TForm& Form) override;
  void UnwatchPowerStatus(TForm& Form) override;
  void WatchPowerChanges(TForm& Form, bool PowerMode) override;
  void UnwatchPowerChanges(TForm& Form) override;
  void WatchFolder(TForm& Form, const std::string& Folder) override;
  void AnswerNow(std::int64_t Result) override {
    if (InSendMessage()) ReplyMessage(static_cast<LRESULT>(Result));
  }
  bool Reply(std::uint64_t Window, std::uint64_t Tag, const std::string& Bytes) override;
  void Run(TApplication& App) override;
  void Terminate() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  LRESULT HandleMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept;
  NOTIFYICONDATAW IconData(UINT Flags) const;
  void AddIcon();
  void ShowPopupMenu(int X, int Y);
  void Dispatch(const std::function<void()>& Handler);

  HINSTANCE FInstance;
  TShellNotify FShell;
  TUniqueWindowClass FClass;
  // Declared after the class it belongs to, so that it goes first.
  TUniqueWindow FWindow;
  HWND FWnd = nullptr;  // FWindow's handle, for the many calls that take one
  TForm* FForm = nullptr;
  TTrayIcon* FTray = nullptr;
  bool FIconAdded = false;
  UINT FTaskbarCreated = 0;
  std::map<TTimer*, UINT_PTR> FTimers;
  UINT_PTR FNextTimerId = 1;
  TWin32Dialogs FDialogs;
  TWin32Watches FWatches;
  // Signalled by a change in the watched folder; waited for with the
  // messages in Run.
  TUniqueChangeNotification FFolderChange;
};
