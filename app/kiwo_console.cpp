// kiwo.com: Kiwo from any console. A GUI program cannot talk to a console
// (cmd.exe does not wait for it and its output is lost), so this small
// console program speaks for it: typing "kiwo" finds kiwo.com first through
// PATHEXT, while a shortcut still starts kiwo.exe. It hands requests to the
// running tray instance (starting kiwo.exe when none runs), and runs
// "kiwo awake -- COMMAND" itself, holding the PC awake while COMMAND runs.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/URemote.h"
#include "app/URemoteWin32.h"
#include "app/UPorts.h"
#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"
#include "power/UPowerOps.h"
#include "power/UPowerWindows.h"
#include "settings/UFileSystem.h"

namespace {
// UTF-8 to a file or pipe, UTF-16 to a console, which then shows every
// language whatever its code page.
void Write(DWORD Stream, const std::string& Text) {
  HANDLE out = GetStdHandle(Stream);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(out, &mode)) {
    std::wstring wide = Utf8ToWide(Text);
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(out, Text.data(), static_cast<DWORD>(Text.size()), &written, nullptr);
  }
}
void Say(const std::string& Line) { Write(STD_OUTPUT_HANDLE, Line + "\n"); }
void Complain(const std::string& Line) { Write(STD_ERROR_HANDLE, Line + "\n"); }

std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  TUniqueLocal<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  for (int i = 1; argv && i < count; ++i) args.push_back(WideToUtf8(argv.Get()[i]));
  return args;
}

// "-- COMMAND": this process holds the execution state and a power request
// of its own while COMMAND runs, so it works with or without the tray, and
// Windows lets both go if kiwo.com is killed.
int RunKeepingAwake(const TRemoteRequest& Request) {
  IPowerOpsRef ops = CreateWin32PowerOps();
  bool screen = Request.Mode == kmKeepScreenOn;
  std::uint32_t flags = ES_CONTINUOUS_FLAG | ES_SYSTEM_REQUIRED_FLAG | (screen ? ES_DISPLAY_REQUIRED_FLAG : 0u);
  ops->SetThreadExecutionState(flags);
  TUniquePowerRequest request(*ops);
  request.Reset(ops->PowerCreateRequest());
  if (request) ops->PowerSetRequest(request.Get(), PowerRequestExecutionRequiredType);

  std::wstring line = Utf8ToWide(QuoteCommandLine(Request.Command));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Ctrl+C belongs to the command: kiwo.com waits for its end and its status.
  SetConsoleCtrlHandler(nullptr, TRUE);
  int status = RemoteRefused;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    TUniqueProcess process(info.hProcess);
    TUniqueProcess thread(info.hThread);
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    status = GetExitCodeProcess(process.Get(), &code) ? static_cast<int>(code) : RemoteRefused;
  } else {
    Complain("kiwo: could not run \"" + Request.Command[0] + "\": " + SystemErrorText(GetLastError()));
  }
  if (request) ops->PowerClearRequest(request.Get(), PowerRequestExecutionRequiredType);
  request.Reset();
  ops->SetThreadExecutionState(ES_CONTINUOUS_FLAG);
  return status;
}

// A process the mode is to last for must exist now: otherwise the command
// line is wrong, and nothing changes.
bool ProcessExists(const TRemoteRequest& Request) {
  if (Request.End == TRemoteEnd::Pid) {
    TUniqueProcess process(OpenProcess(SYNCHRONIZE, FALSE, Request.Pid));
    return static_cast<bool>(process);
  }
  if (Request.End == TRemoteEnd::While) {
    std::uint32_t pid = 0;
    TProcessHandle process = Win32ProcessPort().OpenProcessByName(Request.ProcessName, pid);
    if (process != 0) Win32ProcessPort().CloseProcess(process);
    return process != 0;
  }
  return true;
}

bool StartKiwoExe() {
  std::wstring exe = Utf8ToWide(ExeFolder() + "kiwo.exe");
  std::wstring line = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Detached: the tray outlives this console and must hold none of its
  // streams, or a pipe reading kiwo.com's output would never end.
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info))
    return false;
  TUniqueProcess process(info.hProcess);
  TUniqueProcess thread(info.hThread);
  return true;
}
}  // namespace

int wmain() {
  RestrictDllSearchToSystem32();
  TParsedCommand parsed = ParseRemoteCommand(Arguments());
  if (parsed.Help) {
    Write(STD_OUTPUT_HANDLE, RemoteHelpText);
    return RemoteDone;
  }
  if (!parsed.Request) {
    Complain(parsed.Error);
    return RemoteUsage;
  }
  const TRemoteRequest& request = *parsed.Request;
  if (!request.Command.empty()) return RunKeepingAwake(request);
  if (!ProcessExists(request)) {
    Complain(request.End == TRemoteEnd::Pid
                 ? "kiwo: no process with id " + std::to_string(request.Pid)
                 : "kiwo: no process named \"" + request.ProcessName + "\"");
    return RemoteUsage;
  }

  HWND kiwo = FindRunningKiwo();
  if (kiwo == nullptr) {
    if (request.Verb == TRemoteVerb::Status) {
      Complain("kiwo: Kiwo is not running");
      return RemoteNoInstance;
    }
    if (!StartKiwoExe() || (kiwo = WaitForRunningKiwo(15000)) == nullptr) {
      Complain("kiwo: could not start Kiwo");
      return RemoteNoInstance;
    }
  }
  std::optional<TRemoteAnswer> answer = SendToRunningKiwo(kiwo, request);
  if (!answer) {
    Complain("kiwo: Kiwo did not answer");
    return RemoteNoInstance;
  }
  Say(request.Json ? StatusJson(*answer) : StatusLine(*answer));
  if (request.Verb == TRemoteVerb::Status) return RemoteDone;
  if (!answer->Accepted) Complain("kiwo: refused; the mode in force is shown above");
  return answer->Accepted ? RemoteDone : RemoteRefused;
}
