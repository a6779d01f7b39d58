// The Windows side of the command line, shared by kiwo.exe and kiwo.com:
// finding the running instance and handing it a request through WM_COPYDATA.
// Windows lets only programs of the same user and desktop (and of no lower
// integrity) send it; Kiwo does not widen that.
#pragma once

#include <windows.h>

#include <optional>

#include "remote/URemote.h"

#include <string>
#include <vector>

// This process's command line as arguments (the program's name first), by
// CommandLineToArgvW's rules, in UTF-8.
std::vector<std::string> CommandLineArguments();

// The running tray instance's window, or null.
HWND FindRunningKiwo();
// Another process's command line, as it started; empty where Windows does
// not tell it (another user's process, one that has ended).
std::string ProcessCommandLine(DWORD Pid);
// The path of a kiwo.exe in another folder whose tray runs in this session,
// or empty.
std::string OtherRunningKiwo();
// The same, waiting up to Milliseconds for an instance that is starting.
HWND WaitForRunningKiwo(DWORD Milliseconds);
// The instance's answer; nullopt when it did not answer or understand.
std::optional<TRemoteAnswer> SendToRunningKiwo(HWND Kiwo, const TRemoteRequest& Request);
// The same, asking again while the instance is busy with another request,
// for up to Milliseconds.
std::optional<TRemoteAnswer> AskRunningKiwo(HWND Kiwo, const TRemoteRequest& Request, DWORD Milliseconds = 30000);

// A message-only window of this process that hears the list of holds the
// tray sends with its answer; only from the window asked.
class TReplyWindow {
 public:
  TReplyWindow();
  ~TReplyWindow();
  TReplyWindow(const TReplyWindow&) = delete;
  TReplyWindow& operator=(const TReplyWindow&) = delete;
  std::uint64_t Handle() const;
  // Only the tray asked may answer.
  void Expect(HWND Kiwo) { FFrom = Kiwo; }
  const std::optional<std::vector<THoldInfo>>& Holds() const { return FHolds; }
  const std::optional<std::vector<TPolicy>>& Policies() const { return FPolicies; }

 private:
  static LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  HWND FWnd = nullptr;
  HWND FFrom = nullptr;
  std::optional<std::vector<THoldInfo>> FHolds;
  std::optional<std::vector<TPolicy>> FPolicies;
};
