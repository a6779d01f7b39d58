// The Win32 realisation of the component layer: the hidden window, its
// message pump and the form's own messages. The tray icon, the timers, the
// menu, the boxes and the registrations are parts of their own, each with
// its state and its messages.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <vector>

#include "gui/UGuiBackend.h"
#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"
#include "gui/UWin32Channel.h"
#include "gui/UWin32Dialogs.h"
#include "gui/UWin32Menu.h"
#include "gui/UWin32Sheet.h"
#include "gui/UWin32Timers.h"
#include "gui/UWin32Tray.h"
#include "gui/UWin32Watches.h"

class TWin32Backend final : public IGuiBackend {
 public:
  // Shell is the notification area's entry point: Shell_NotifyIconW, or a
  // recording shell in the contract tests.
  // Peers tells who a channel's client is (Windows, or a test's double).
  explicit TWin32Backend(HINSTANCE Instance, TShellNotify Shell = ::Shell_NotifyIconW,
                         TChannelPeerQuery Peers = QueryChannelPeer);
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
                          unsigned Buttons, const std::vector<std::string>& Captions) override;
  void ShowError(const std::string& Caption, const std::string& Text) override;
  std::optional<unsigned> AskClockTime(const std::string& Caption, const std::string& Prompt,
                                       const std::string& Cancel, unsigned Initial) override;
  bool OpenURL(const std::string& Url) override;
  bool EditFile(const std::string& Path) override { return FDialogs.EditFile(Path); }
  void SheetShow(TForm& Form, const TSheet& Sheet, bool Front) override { FSheet.Show(Form, Sheet, Front); }
  void SheetClose() override { FSheet.Close(); }
  bool TaskbarLight() override;
  bool WatchSessionLock(TForm& Form) override;
  void UnwatchSessionLock(TForm& Form) override;
  void WatchPowerStatus(TForm& Form) override;
  void UnwatchPowerStatus(TForm& Form) override;
  void WatchPowerChanges(TForm& Form, bool PowerMode) override;
  void UnwatchPowerChanges(TForm& Form) override;
  void WatchFolder(TForm& Form, const std::string& Folder) override;
  void WatchDesktop(TForm& Form, bool Front, const std::vector<std::string>& Programs) override;
  void WatchPolicies(TForm& Form, bool On) override;
  bool WatchProcesses(TForm& Form, const std::vector<std::uintptr_t>& Processes) override;
  void WakeAt(TForm& Form, std::optional<double> UtcDays) override;
  bool ServeChannel(TForm& Form, bool On) override;
  bool ChannelSend(std::uint64_t Connection, const std::string& Bytes) override {
    return FChannel.Send(Connection, Bytes);
  }
  void ChannelClose(std::uint64_t Connection) override { FChannel.Close(Connection); }
  void Run(TApplication& App) override;
  void Terminate() override;

 private:
  static void CALLBACK WinEvent(HWINEVENTHOOK Hook, DWORD Event, HWND Wnd, LONG Object, LONG Child, DWORD Thread,
                               DWORD Time);
  void Unhook();
  static LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  LRESULT HandleMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept;
  // The form's window, made when asked for and not there yet.
  HWND FormWindow(bool Create);
  void Dispatch(TFunctionRef<void()> Handler);

  // The handles waited for beside the messages, each with the source that
  // handles its signal (and which of its kind it is): the folder's change,
  // a policy watch, the schedule's timer, the channel's listening pipe, a
  // process. Each takes its signal away as it handles it.
  struct TWaitSource {
    void (TWin32Backend::*Handle)(std::size_t Which);
    std::size_t Which;
  };
  struct TWaitSet {
    HANDLE Handles[MAXIMUM_WAIT_OBJECTS];
    TWaitSource Sources[MAXIMUM_WAIT_OBJECTS];
    DWORD Count = 0;
  };
  TWaitSet WaitSet() const;
  // The source of the Index-th handle was signalled: it hands the form
  // what happened.
  void Signalled(const TWaitSet& Set, DWORD Index) { (this->*Set.Sources[Index].Handle)(Set.Sources[Index].Which); }
  void FolderChanged(std::size_t);
  // Which: the machine's (0) or the user's (1) policies, or Software beside
  // them (2, 3).
  void PolicyChanged(std::size_t Which);
  void WakeTimeCame(std::size_t);
  void ChannelListened(std::size_t);
  void ProcessEnded(std::size_t Which);
  void WaitFailed();
  // What is signalled now, handled without waiting.
  void PollWaits();
  // Runs Loop, a call that runs Windows' own modal loop, with the waits
  // looked at meanwhile.
  void Modal(TFunctionRef<void()> Loop);
  static constexpr UINT_PTR ModalPollTimerId = 0x4B57;
  static constexpr UINT ModalPollMilliseconds = 250;
  int FModalDepth = 0;

  HINSTANCE FInstance;
  TUniqueWindowClass FClass;
  // Declared after the class it belongs to, so that it goes first.
  TUniqueWindow FWindow;
  HWND FWnd = nullptr;  // FWindow's handle, for the many calls that take one
  TForm* FForm = nullptr;
  TWin32TrayIcon FTrayIcon;
  TWin32Timers FTimers;
  TWin32Dialogs FDialogs;
  TWin32Watches FWatches;
  // After the window: its connections end before the form's window goes.
  TWin32Channel FChannel;
  TWin32Sheet FSheet;
  // Signalled by a change in the watched folder; waited for with the
  // messages in Run.
  TUniqueChangeNotification FFolderChange;
  // Software\Policies of the machine and the user (all below it), and
  // Software's own subkeys beside it: the registry does not signal a watch
  // on a key that is deleted (Group Policy removing Software\Policies and
  // writing it anew), nor one on a key not made yet; Software tells of both.
  struct TRegistryWatch {
    TUniqueRegistryKey Key;
    TUniqueKernelObject Event;
  };
  struct TPolicyWatch {
    TRegistryWatch Software;
    TRegistryWatch Policies;
  };
  TPolicyWatch FPolicyWatches[2];
  // Copies of the handles of the processes the holds are bound to: the
  // holds close theirs whenever they go.
  std::vector<TUniqueKernelObject> FProcessWaits;
  TForm* FProcessForm = nullptr;
  bool FProcessWaitFailed = false;
  // The schedule's next boundary: a waitable timer at an absolute time.
  TUniqueKernelObject FWakeTimer;
  TForm* FWakeForm = nullptr;
  TForm* FPolicyForm = nullptr;
  // Reopen: Software\Policies may have been made or deleted since.
  void ArmPolicyWatch(TPolicyWatch& Watch, bool Machine, bool Reopen);
  // The triggers' hooks (out of context, so no DLL and no cost inside
  // other programs): the foreground's changes, and windows shown by the
  // watched programs.
  HWINEVENTHOOK FFrontHook = nullptr;
  HWINEVENTHOOK FShowHook = nullptr;
  std::vector<std::wstring> FWatchedPrograms;
  // Whether a process is one of the watched programs, as the hook found
  // it: asked once a process, forgotten as often as a snapshot is taken
  // (a PID is used again), and whenever the list changes.
  std::vector<std::pair<DWORD, bool>> FVerdicts;
  ULONGLONG FVerdictsSince = 0;
};
