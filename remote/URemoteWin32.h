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
// The same, waiting up to Milliseconds for an instance that is starting.
HWND WaitForRunningKiwo(DWORD Milliseconds);
// The instance's answer; nullopt when it did not answer or understand.
std::optional<TRemoteAnswer> SendToRunningKiwo(HWND Kiwo, const TRemoteRequest& Request);
