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

#include "remote/URemote.h"
#include "remote/URemoteWin32.h"
#include "gui/UPorts.h"
#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"
#include "power/UPowerOps.h"
#include "power/UAwakeHold.h"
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

// Ctrl+C and Ctrl+Break are the command's: a handler routine (unlike the
// "ignore" flag, which every child would inherit) keeps kiwo.com alive to
// wait for the command and hand on its status; the console sends the event
// to the command too.
BOOL WINAPI IgnoreBreak(DWORD Event) {
  return Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

std::string Environment(const wchar_t* Name) {
  DWORD n = GetEnvironmentVariableW(Name, nullptr, 0);
  if (n == 0) return std::string();
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(Name, value.data(), n);
  value.resize(n);
  return WideToUtf8(value);
}

std::string SystemFolder() {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::string("C:\\Windows\\System32") : WideToUtf8(std::wstring(folder, n));
}

// This process holds the execution state and a power request of its own
// while Wait runs, so it works with or without the tray, and Windows lets
// both go if kiwo.com is killed.
template <typename TWait>
int HoldAwake(TKiwoMode Mode, TWait Wait) {
  IPowerOpsRef ops = CreateWin32PowerOps();
  TAwakeHold hold(*ops);
  hold.Set(Mode == kmKeepScreenOn, true);
  SetConsoleCtrlHandler(IgnoreBreak, TRUE);
  int status = Wait();
  hold.Set(false, false);
  return status;
}

// "-- COMMAND": the rest of the command line as typed, found through PATH
// and PATHEXT as cmd.exe finds it.
int RunKeepingAwake(const TRemoteRequest& Request, std::size_t CommandAt) {
  std::optional<std::string> tail = RawTailAfterArgument(WideToUtf8(GetCommandLineW()), CommandAt);
  const std::string& name = Request.Command[0];
  TResolvedCommand found = ResolveCommand(name, CurrentDir(), Environment(L"PATH"), Environment(L"PATHEXT"), FileExists);
  if (found.Path.empty() || !tail) {
    Complain("kiwo: command not found: \"" + name + "\"");
    return RemoteNotFound;
  }
  // cmd.exe would take a line break as the end of one command and the start
  // of the next.
  if (found.Batch && tail->find_first_of("\r\n") != std::string::npos) {
    Complain("kiwo: could not run \"" + name + "\": a line break cannot reach a batch file");
    return RemoteCannotRun;
  }
  TProcessLine line = ProcessLineFor(found, *tail, SystemFolder() + "\\cmd.exe");
  std::wstring application = Utf8ToWide(line.Application);
  std::wstring commandLine = Utf8ToWide(line.CommandLine);
  return HoldAwake(Request.Mode, [&] {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
      Complain("kiwo: could not run \"" + name + "\": " + FillSystemInserts(SystemErrorText(GetLastError()), name));
      return RemoteCannotRun;
    }
    TUniqueProcess process(info.hProcess);
    TUniqueProcess thread(info.hThread);
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    return GetExitCodeProcess(process.Get(), &code) ? static_cast<int>(code) : RemoteCannotRun;
  });
}

// "--hold": until Ctrl+C, Ctrl+Break or the console's end.
HANDLE GHoldEnded = nullptr;
BOOL WINAPI EndHold(DWORD) {
  SetEvent(GHoldEnded);
  // Closing the console ends the process once this returns: hold on a
  // moment for the main thread to let go first.
  Sleep(500);
  return TRUE;
}

int HoldUntilBreak(const TRemoteRequest& Request) {
  TUniqueKernelObject ended(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  GHoldEnded = ended.Get();
  Say(std::string(Request.Mode == kmKeepScreenOn ? "keep-screen-on" : "keep-pc-awake") +
      " here until Ctrl+C");
  return HoldAwake(Request.Mode, [&] {
    SetConsoleCtrlHandler(EndHold, TRUE);
    WaitForSingleObject(GHoldEnded, INFINITE);
    return RemoteDone;
  });
}

// A process the mode is to last for must run now: otherwise the command
// line is wrong, and nothing changes.
bool ProcessExists(const TRemoteRequest& Request) {
  if (Request.End == TRemoteEnd::Pid) {
    TProcessHandle process = Win32ProcessPort().OpenProcess(Request.Pid);
    if (process != 0) Win32ProcessPort().CloseProcess(process);
    return process != 0;
  }
  if (Request.End == TRemoteEnd::While) {
    std::uint32_t pid = 0;
    TProcessHandle process = Win32ProcessPort().OpenProcessByName(Request.ProcessName, pid);
    if (process != 0) Win32ProcessPort().CloseProcess(process);
    return process != 0;
  }
  return true;
}

bool ElevatedToken(HANDLE Process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(Process, TOKEN_QUERY, &raw)) return false;
  TUniqueKernelObject token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

// Run as administrator ("elevated") while the desktop's shell is not:
// Windows would then let no program at the shell's level talk to a tray
// started from here. Where the shell is elevated too (UAC off), all is one
// level.
bool AboveTheShell() {
  if (!ElevatedToken(GetCurrentProcess())) return false;
  HWND shell = GetShellWindow();
  DWORD pid = 0;
  if (shell == nullptr || GetWindowThreadProcessId(shell, &pid) == 0) return false;
  TUniqueProcess process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  return process && !ElevatedToken(process.Get());
}

bool StartKiwoExe() {
  std::string folder = ExeFolder();
  std::wstring exe = Utf8ToWide(folder + "kiwo.exe");
  std::wstring line = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Detached: the tray outlives this console and must hold none of its
  // streams, or a pipe reading kiwo.com's output would never end. In its own
  // folder, as the shortcut starts it: the console's folder stays free to be
  // renamed, deleted or ejected.
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, Utf8ToWide(folder).c_str(),
                      &startup, &info))
    return false;
  TUniqueProcess process(info.hProcess);
  TUniqueProcess thread(info.hThread);
  return true;
}

// The instance's answer; another request under way is waited for.
std::optional<TRemoteAnswer> Ask(HWND Kiwo, const TRemoteRequest& Request) {
  for (int tries = 0;; ++tries) {
    std::optional<TRemoteAnswer> answer = SendToRunningKiwo(Kiwo, Request);
    if (!answer || answer->Reason != TRemoteReason::Busy || tries >= 100) return answer;
    Sleep(50);
  }
}
// Started from Explorer (a double-click): the console is kiwo.com's own
// and closes with it, so the help waits for a key instead of flashing by.
bool OwnConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForAKey() {
  Write(STD_OUTPUT_HANDLE, "\nPress a key to close this window.\n");
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(in);
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(in, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}
}  // namespace

int wmain() {
  RestrictDllSearchToSystem32();
  std::vector<std::string> args = CommandLineArguments();
  if (!args.empty()) args.erase(args.begin());
  TParsedCommand parsed = ParseRemoteCommand(args);
  if (parsed.Help) {
    Write(STD_OUTPUT_HANDLE, RemoteHelpText);
    if (args.empty() && OwnConsole()) WaitForAKey();
    return RemoteDone;
  }
  if (parsed.Version) {
    Say(VersionLine());
    return RemoteDone;
  }
  if (!parsed.Request) {
    Complain(parsed.Error);
    return RemoteUsage;
  }
  const TRemoteRequest& request = *parsed.Request;
  if (!request.Command.empty()) return RunKeepingAwake(request, parsed.CommandAt);
  if (parsed.Hold) return HoldUntilBreak(request);
  if (!ProcessExists(request)) {
    if (request.End == TRemoteEnd::Pid) {
      Complain("kiwo: no process with id " + std::to_string(request.Pid));
    } else {
      std::string hint;
      std::size_t dot = request.ProcessName.rfind('.');
      if (dot == std::string::npos) hint = " (did you mean \"" + request.ProcessName + ".exe\"?)";
      Complain("kiwo: no process named \"" + request.ProcessName + "\"" + hint);
    }
    return RemoteUsage;
  }

  HWND kiwo = FindRunningKiwo();
  if (kiwo == nullptr) {
    if (request.Verb == TRemoteVerb::Status) {
      if (request.Json)
        Say("{\"running\":false}");
      else
        Complain("kiwo: Kiwo is not running");
      return RemoteNoInstance;
    }
    // Nothing runs, so nothing is held: Off is what the PC has.
    if (request.Mode == kmOff) {
      Say("off");
      return RemoteDone;
    }
    if (AboveTheShell()) {
      Complain("kiwo: this console runs as administrator, and a Kiwo started from it could not be "
               "reached from anywhere else; start Kiwo from the Start menu, then try again");
      return RemoteNoInstance;
    }
    if (!StartKiwoExe() || (kiwo = WaitForRunningKiwo(15000)) == nullptr) {
      Complain("kiwo: could not start Kiwo");
      return RemoteNoInstance;
    }
  }
  std::optional<TRemoteAnswer> answer = Ask(kiwo, request);
  if (!answer) {
    Complain("kiwo: Kiwo did not answer");
    return RemoteNoInstance;
  }
  if (answer->Reason == TRemoteReason::Malformed) {
    Complain("kiwo: Kiwo could not take this request (another version of Kiwo runs?)");
    return RemoteUsage;
  }
  Say(request.Json ? StatusJson(*answer) : StatusLine(*answer));
  if (request.Verb == TRemoteVerb::Status) return RemoteDone;
  if (answer->Reason == TRemoteReason::FileError)
    Complain("kiwo: refused: Kiwo could not use its settings file (Kiwo shows why); the mode in force is shown above");
  else if (answer->Reason == TRemoteReason::Busy)
    Complain("kiwo: refused: Kiwo stayed busy with other requests; the mode in force is shown above");
  else if (!answer->Accepted)
    Complain("kiwo: refused; the mode in force is shown above");
  return answer->Accepted ? RemoteDone : RemoteRefused;
}
