// The Windows side of the command line, shared by kiwo.exe and kiwo.com:
// the tray's channel (a named pipe of this user and logon session) and the
// client that asks on it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/UUniqueHandle.h"
#include "remote/UChannel.h"
#include "remote/URemote.h"

// This process's command line as arguments (the program's name first), by
// CommandLineToArgvW's rules, in UTF-8.
std::vector<std::string> CommandLineArguments();

// This process's user as a SID string ("S-1-5-21-…"); empty when Windows
// does not tell it.
std::wstring CurrentUserSid();
// \\.\pipe\Kiwo-<user SID>-<session id>: one name a user and logon
// session, so that each signed-in user's kiwo.com finds their own tray.
std::wstring ChannelPipeName();

// Another process's command line, as it started; empty where Windows does
// not tell it (another user's process, one that has ended).
std::string ProcessCommandLine(DWORD Pid);

// The path of a kiwo.exe in another folder whose tray runs on this
// desktop, or empty: named, never asked.
std::string OtherRunningKiwo();

// The process that serves a pipe, 0 where Windows does not tell it (Wine
// answers TRUE and writes nothing).
ULONG PipeServerProcess(HANDLE Pipe);
using TPipeServerQuery = ULONG (*)(HANDLE Pipe);

// One connection to the tray's channel, from kiwo.com or kiwo.exe's second
// start. Only a pipe that the kiwo.exe beside this program serves is
// spoken to: any program may make a pipe of that name.
class TChannelClient {
 public:
  enum class TOpen { Open, NoTray, Other };
  // Query tells who serves the pipe (Windows, or a test's double).
  explicit TChannelClient(TPipeServerQuery Query = PipeServerProcess) : FServerQuery(Query) {}
  ~TChannelClient() { Close(); }
  TChannelClient(const TChannelClient&) = delete;
  TChannelClient& operator=(const TChannelClient&) = delete;
  // Waits up to Milliseconds for a tray that is starting, or for an
  // instance while every one is busy.
  TOpen Connect(DWORD Milliseconds = 0);
  // Who serves the pipe, after Other: its program's path.
  const std::string& Server() const { return FServer; }
  bool Connected() const { return static_cast<bool>(FPipe); }
  void Close();
  // One message, waited for up to Milliseconds; false on a broken pipe.
  bool Send(const std::string& Bytes, DWORD Milliseconds = 5000);
  // A read that waits in the background: its event is signalled once a
  // message (or the pipe's end) arrived; Finish tells which.
  bool BeginRead();
  HANDLE ReadEvent() const { return FReadEvent.Get(); }
  // The message, or nullopt when the pipe broke (the tray ended).
  std::optional<std::string> FinishRead();
  // BeginRead and FinishRead together, for up to Milliseconds.
  std::optional<std::string> Receive(DWORD Milliseconds);

 private:
  TPipeServerQuery FServerQuery;
  TUniqueFile FPipe;
  TUniqueKernelObject FReadEvent;
  OVERLAPPED FRead{};
  bool FReading = false;
  std::string FBuffer;
  std::string FServer;
};

// The request on Client's connection and its answer; asked again while the
// tray is busy with another, for up to Milliseconds. nullopt when the tray
// did not answer, or answered what this kiwo.com cannot read.
std::optional<TChannelAnswer> AskKiwo(TChannelClient& Client, const TRemoteRequest& Request,
                                      DWORD Milliseconds = 30000);
