// The Win32 realisation of the component layer.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <vector>

#include "gui/UGuiBackend.h"
#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"

// A popup menu as Windows shows it: built from the item tree when it opens,
// with the items its command ids stand for. What changes in the tree while
// it is open does not reach it.
struct TPopupSnapshot {
  TUniqueMenu Menu;
  std::vector<TMenuItem*> Commands;
};
TPopupSnapshot BuildPopupSnapshot(const TMenuItem& Root);
// The click of the command the menu returned; 0 (dismissed) does nothing.
void DeliverPopupCommand(const TPopupSnapshot& Snapshot, UINT Command);

using TShellNotify = BOOL(WINAPI*)(DWORD Message, PNOTIFYICONDATAW Data);

class TWin32Backend final : public IGuiBackend {
 public:
  // Shell is the notification area's entry point: Shell_NotifyIconW, or a
  // recording shell in the contract tests.
  explicit TWin32Backend(HINSTANCE Instance, TShellNotify Shell = ::Shell_NotifyIconW);
  ~TWin32Backend() override;
  TWin32Backend(const TWin32Backend&) = delete;
  TWin32Backend& operator=(const TWin32Backend&) = delete;

  IHotkeyApi& Hotkeys() override;
  IClock& Clock() override { return Win32Clock(); }
  IProcessPort& Processes() override { return Win32ProcessPort(); }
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
  bool WatchSessionLock(TForm& Form) override;
  void UnwatchSessionLock(TForm& Form) override;
  void WatchPowerStatus(TForm& Form) override;
  void UnwatchPowerStatus(TForm& Form) override;
  void WatchPowerChanges(TForm& Form, bool PowerMode) override;
  void UnwatchPowerChanges(TForm& Form) override;
  void AnswerNow(std::int64_t Result) override {
    if (InSendMessage()) ReplyMessage(static_cast<LRESULT>(Result));
  }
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
  bool FInModal = false;
  // comctl32 for the task dialog, loaded for the first About box.
  bool FComTried = false;
  bool FComEntered = false;
  TUniqueModule FOle32;
  TOleLinks FOleLinks;
  bool FComctlTried = false;
  TUniqueModule FComctl;
  TUniqueModule FWtsapi;
  TWtsLinks FWtsLinks;
  bool FWatchingLock = false;
  TUniquePowerNotify FSourceNotify;
  TUniquePowerNotify FChargeNotify;
  TUniquePowerNotify FSchemeNotify;
  TUniquePowerNotify FPowerSourceNotify;
  // The effective power mode's callback, through powrprof of its own.
  TUniqueModule FPowrprof;
  TPowrprofLinks FPowrprofLinks;
  void* FPowerModeRegistration = nullptr;
  TComctlLinks FComctlLinks;
};
