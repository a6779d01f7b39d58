// The Win32 realisation of the component layer.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <vector>

#include "app/UGuiBackend.h"

// Carries one form window and one tray icon, but a table of timers. wWinMain builds it and passes
// it by reference to RunTrayApplication, so it outlives the TApplication made there.
class TWin32Backend final : public IGuiBackend {
 public:
  explicit TWin32Backend(HINSTANCE Instance);
  ~TWin32Backend() override;
  // A copy would refer to the same window, class and timer ids as the original.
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
  std::uint64_t GetTickCount64() override;
  double Now() override;
  void Run(TApplication& App) override;
  void Terminate() override;
  bool RegisterHotKey(TWindowHandle Wnd, int Id, std::uint32_t Modifiers,
                      std::uint32_t Key) override;
  void UnregisterHotKey(TWindowHandle Wnd, int Id) override;

 private:
  // Static because Windows calls a window procedure through a plain function pointer, with no
  // object.
  static LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  // As it is noexcept, an exception leaving it ends the program through std::terminate instead of
  // unwinding into Windows' own frames.
  LRESULT HandleMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept;
  NOTIFYICONDATAW IconData(UINT Flags) const;
  void AddIcon();
  void ShowPopupMenu(int X, int Y);
  void Dispatch(const std::function<void()>& Handler);

  HINSTANCE FInstance;
  ATOM FClass = 0;
  HWND FWnd = nullptr;
  TForm* FForm = nullptr;
  TTrayIcon* FTray = nullptr;
  bool FIconAdded = false;
  UINT FTaskbarCreated = 0;
  // Keyed by the timer's address, so a TTimer has at most one id; finding the timer for an id
  // means searching the values.
  std::map<TTimer*, UINT_PTR> FTimers;
  // Starts at 1 because SetTimer wants a nonzero id for a window's timer.
  UINT_PTR FNextTimerId = 1;
  bool FInModal = false;
};
