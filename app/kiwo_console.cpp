// kiwo.com: Kiwo from any console. A GUI program cannot talk to a console
// (cmd.exe does not wait for it and its output is lost), so this small
// console program speaks for it: typing "kiwo" finds kiwo.com first through
// PATHEXT, while a shortcut still starts kiwo.exe. It hands requests to the
// running tray instance (starting kiwo.exe when none runs), and runs
// "kiwo awake -- COMMAND" itself, holding the PC awake while COMMAND runs.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "remote/UChannel.h"
#include "remote/URemote.h"
#include "remote/URemoteCommand.h"
#include "remote/URemoteHelp.h"
#include "remote/URemoteStatus.h"
#include "remote/URemoteWin32.h"
#include "platform/UPorts.h"
#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"
#include "power/UPowerOps.h"
#include "power/UAwakeHold.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "tray/UPolicyFlags.h"
#include "app/UConsoleStart.h"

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

// The processes running now, as one snapshot tells them.
std::vector<PROCESSENTRY32W> RunningProcesses() {
  std::vector<PROCESSENTRY32W> all;
  TUniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return all;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
    all.push_back(entry);
  return all;
}

// The executable name of this process's parent: the program that asked.
std::string ParentProgram() {
  std::vector<PROCESSENTRY32W> all = RunningProcesses();
  DWORD parent = 0;
  for (const PROCESSENTRY32W& e : all) {
    if (e.th32ProcessID == GetCurrentProcessId()) parent = e.th32ParentProcessID;
  }
  for (const PROCESSENTRY32W& e : all) {
    if (e.th32ProcessID != parent || parent == 0) continue;
    // A shell running a script is named for the script: two scripts run
    // from cmd are not both "cmd.exe".
    bool shell = SameFileName(e.szExeFile, L"cmd.exe") || SameFileName(e.szExeFile, L"powershell.exe") ||
                 SameFileName(e.szExeFile, L"pwsh.exe");
    std::string script = shell ? ScriptInCommandLine(ProcessCommandLine(parent)) : std::string();
    return script.empty() ? WideToUtf8(e.szExeFile) : script;
  }
  return std::string();
}

// Other kiwo.com processes of this copy, each holding the PC itself
// (--hold, -- COMMAND).
int OtherHoldingConsoles() {
  int count = 0;
  for (const PROCESSENTRY32W& e : RunningProcesses()) {
    if (e.th32ProcessID == GetCurrentProcessId() || !SameFileName(e.szExeFile, L"kiwo.com")) continue;
    TUniqueProcess process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID));
    std::optional<std::wstring> path = process ? ProgramPath(process.Get()) : std::nullopt;
    if (path && SamePath(WideToUtf8(*path), ExeFolder() + "kiwo.com")) ++count;
  }
  return count;
}

// This console's own hold as the tray lists it: a hold of its connection,
// which ends when kiwo.com does (closed, ended, killed). No tray is started
// for it; one that starts later, or again after an Exit, a crash or an
// upgrade, is offered it as soon as it serves its channel. Told to let go
// ("off --all" elsewhere), kiwo.com lets go of its own hold as well.
class TTrayHold {
 public:
  TTrayHold(const TRemoteRequest& Request, const std::string& Who, TAwakeHold& Own) : FOwn(Own) {
    FRequest.Verb = TRemoteVerb::SetMode;
    FRequest.Mode = Request.Mode;
    FRequest.End = TRemoteEnd::Connection;
    // Where Windows does not tell the tray who asks, this is what it goes by.
    FRequest.Pid = GetCurrentProcessId();
    FRequest.Who = Request.Who.empty() ? Who : Request.Who;
    FRequest.Why = Request.Why;
    FRequest.Config = Request.Config;
  }
  bool Connected() const { return FChannel.Connected(); }
  HANDLE Event() const { return FChannel.ReadEvent(); }
  bool LetGo() const { return FLetGo; }
  void Offer() {
    if (FLetGo || FRefused || FChannel.Connected()) return;
    if (FChannel.Connect(0) != TChannelClient::TOpen::Open) return;
    std::optional<TChannelAnswer> answer = AskKiwo(FChannel, FRequest, 2000);
    // A tray that refuses it (a policy, another settings file, the bound)
    // leaves kiwo.com holding the PC by itself, as without a tray.
    if (!answer || !answer->Answer.Accepted) {
      FRefused = answer.has_value();
      FChannel.Close();
      return;
    }
    FChannel.BeginRead();
  }
  // A message, or the tray's end: the hold is offered to the next tray.
  void Heard() {
    std::optional<std::string> message = FChannel.FinishRead();
    if (!message) {
      FChannel.Close();
      return;
    }
    if (std::optional<std::string> by = DecodeLetGo(*message)) {
      FOwn.Set(false, false);
      FLetGo = true;
      FChannel.Close();
      Complain("kiwo: let go of the PC (" + *by + "); what runs here goes on");
      return;
    }
    FChannel.BeginRead();
  }

 private:
  TAwakeHold& FOwn;
  TRemoteRequest FRequest;
  TChannelClient FChannel;
  bool FLetGo = false;
  bool FRefused = false;
};

// This process holds the execution state and a power request of its own
// until Done is signalled, so it works with or without the tray, and
// Windows lets both go if kiwo.com is killed. Meanwhile its hold is in the
// tray's list, offered again to each tray that starts (looked for once a
// second while none serves).
int HoldAwake(const TRemoteRequest& Request, const std::string& Who, HANDLE Done) {
  IPowerOpsRef ops = CreateWin32PowerOps();
  TAwakeHold hold(*ops);
  hold.Set(Request.Mode == kmKeepScreenOn, true);
  TTrayHold tray(Request, Who, hold);
  tray.Offer();
  for (;;) {
    HANDLE waits[2] = {Done, tray.Event()};
    DWORD count = tray.Connected() ? 2 : 1;
    DWORD woke = WaitForMultipleObjects(count, waits, FALSE, tray.Connected() || tray.LetGo() ? INFINITE : 1000);
    if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
    if (woke == WAIT_OBJECT_0 + 1)
      tray.Heard();
    else
      tray.Offer();
  }
  hold.Set(false, false);
  return RemoteDone;
}

// "-- COMMAND": the rest of the command line as typed, found through PATH
// and PATHEXT as cmd.exe finds it.
int RunKeepingAwake(const TRemoteRequest& Request, std::size_t CommandAt) {
  std::optional<std::string> tail = RawTailAfterArgument(WideToUtf8(GetCommandLineW()), CommandAt);
  const std::string& name = Request.Command[0];
  // As cmd.exe: the current folder only where the user has not said no.
  bool here = NeedCurrentDirectoryForExePathW(Utf8ToWide(name).c_str()) != FALSE;
  TResolvedCommand found =
      ResolveCommand(name, CurrentDir(), Environment(L"PATH"), Environment(L"PATHEXT"), FileExists, here);
  if (found.Path.empty() || !tail) {
    Complain("kiwo: command not found: \"" + name + "\"");
    return RemoteNotFound;
  }
  std::vector<std::string> arguments(Request.Command.begin() + 1, Request.Command.end());
  TProcessLine line = ProcessLineFor(found, *tail, arguments, SystemFolder() + "\\cmd.exe");
  if (!line.Error.empty()) {
    Complain("kiwo: could not run \"" + name + "\": " + line.Error);
    return RemoteCannotRun;
  }
  std::wstring application = Utf8ToWide(line.Application);
  std::wstring commandLine = Utf8ToWide(line.CommandLine);
  std::string who = ExtractFileName(found.Path);
  SetConsoleCtrlHandler(IgnoreBreak, TRUE);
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
  HoldAwake(Request, who, process.Get());
  DWORD code = 0;
  return GetExitCodeProcess(process.Get(), &code) ? static_cast<int>(code) : RemoteCannotRun;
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
  std::string who = ParentProgram();
  SetConsoleCtrlHandler(EndHold, TRUE);
  return HoldAwake(Request, who.empty() ? "kiwo.com" : who, ended.Get());
}

// A process the mode is to last for must run now: otherwise the command
// line is wrong, and nothing changes.
enum class TProcessCheck { Runs, Missing, Denied };
TProcessCheck CheckProcess(const TRemoteRequest& Request) {
  if (Request.End == TRemoteEnd::Pid) {
    TProcessHandle process = Win32ProcessPort().OpenProcess(Request.Pid);
    if (process != 0) Win32ProcessPort().CloseProcess(process);
    if (process != 0) return TProcessCheck::Runs;
    return Win32ProcessPort().MayNotOpen(Request.Pid) ? TProcessCheck::Denied : TProcessCheck::Missing;
  }
  if (Request.End == TRemoteEnd::While) {
    std::uint32_t pid = 0;
    TProcessHandle process = Win32ProcessPort().OpenProcessByName(Request.ProcessName, pid);
    if (process != 0) Win32ProcessPort().CloseProcess(process);
    return process != 0 ? TProcessCheck::Runs : TProcessCheck::Missing;
  }
  return TProcessCheck::Runs;
}

bool StartedFromAProgram(const TRemoteRequest& Request) {
  return Request.End == TRemoteEnd::Pid || Request.End == TRemoteEnd::While;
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
  std::size_t before = args.size();
  std::string config = TakeConfig(args);
  TParsedCommand parsed = ParseRemoteCommand(args);
  // The command's own text is found in the line as typed, --config and all.
  if (parsed.CommandAt != 0) parsed.CommandAt += before - args.size();
  if (parsed.Help) {
    Write(STD_OUTPUT_HANDLE, parsed.FullHelp ? RemoteHelpText() : std::string(RemoteShortHelpText));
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
  TRemoteRequest request = *parsed.Request;
  if (config.size() > MaxRemoteConfigBytes) {
    Complain("kiwo: --config: the path is too long to hand to Kiwo");
    return RemoteUsage;
  }
  request.Config = config;
  // kiwo.com's own holds (--hold, -- COMMAND) are the command line too: the
  // organization that turned it off is asked here, not only by the tray.
  IPolicyStore& policies = Win32PolicyStore();
  if ((!request.Command.empty() || parsed.Hold) && !CommandLineAllowedBy(policies.Read(true), policies.Read(false))) {
    Complain("kiwo: refused: " + ReasonText(TRemoteReason::CommandLineOff));
    return RemoteRefused;
  }
  if (!request.Command.empty()) return RunKeepingAwake(request, parsed.CommandAt);
  if (parsed.Hold) return HoldUntilBreak(request);
  switch (CheckProcess(request)) {
    case TProcessCheck::Runs:
      break;
    case TProcessCheck::Denied:
      Complain("kiwo: process " + std::to_string(request.Pid) +
               " runs, but Windows does not let Kiwo watch it (it runs as another user or as administrator)");
      return RemoteRefused;
    case TProcessCheck::Missing:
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
  // A program's hold says who asked: the program that ran kiwo.com.
  if (StartedFromAProgram(request) && request.Who.empty()) {
    request.Who = ParentProgram();
    if (request.Who.empty()) request.Who = "kiwo.com";
  }

  TChannelClient channel;
  TChannelClient::TOpen open = channel.Connect(0);
  // Any program can make a pipe of the channel's name: only the kiwo.exe
  // beside this kiwo.com is asked anything, or believed.
  std::string served = channel.Server();
  bool otherCopy = open == TChannelClient::TOpen::Other && SameTextAscii(ExtractFileName(served), "kiwo.exe");
  if (open == TChannelClient::TOpen::Other && !otherCopy) {
    Complain("kiwo: Kiwo's channel is served by another program (" + served + "), which is not asked anything");
    return RemoteNoInstance;
  }
  if (open != TChannelClient::TOpen::Open) {
    if (request.Verb == TRemoteVerb::Status) {
      // Another copy's tray is no answer for this one, nor is it nothing.
      std::string other = otherCopy ? served : OtherRunningKiwo();
      if (request.Json) {
        Say(other.empty() ? "{\"running\":false}" : "{\"running\":false,\"other\":" + JsonString(other) + "}");
      } else if (other.empty()) {
        Complain("kiwo: Kiwo is not running");
      } else {
        Complain("kiwo: this Kiwo (" + ExeFolder() + "kiwo.exe) is not running; another copy runs: " + other);
      }
      return other.empty() ? RemoteNoInstance : RemoteOtherInstance;
    }
    if (request.Verb == TRemoteVerb::SetMode && request.Mode == kmOff) {
      if (!config.empty()) ConfigPath = config;
      // A run that ended without its clean end may have left a plan or a
      // power mode of Kiwo's in force: the tray's start gives it back.
      // Otherwise nothing of Kiwo's tray is held.
      bool clean = true;
      try {
        clean = TKiwoSettings("Kiwo").ReadCleanExit();
      } catch (const std::exception&) {
      }
      if (clean) {
        int others = OtherHoldingConsoles();
        Say(others == 0 ? "off"
                        : "off (kiwo.com holding the PC by itself elsewhere: " + std::to_string(others) +
                              "; each until its command or Ctrl+C ends it)");
        return RemoteDone;
      }
    }
    if (AboveTheShell()) {
      Complain("kiwo: this console runs as administrator, and a Kiwo started from it could not be "
               "reached from anywhere else; start Kiwo from the Start menu, then try again");
      return RemoteNoInstance;
    }
    if (otherCopy) {
      Complain("kiwo: this Kiwo (" + ExeFolder() + "kiwo.exe) is not running; another copy runs: " + served);
      return RemoteOtherInstance;
    }
    if (!StartKiwoExe(config) || channel.Connect(15000) != TChannelClient::TOpen::Open) {
      Complain("kiwo: could not start Kiwo");
      return RemoteNoInstance;
    }
  }
  std::optional<TChannelAnswer> asked = AskKiwo(channel, request);
  std::optional<TRemoteAnswer> answer;
  if (asked) answer = asked->Answer;
  if (!answer) {
    Complain("kiwo: Kiwo did not answer");
    return RemoteNoInstance;
  }
  if (answer->Reason == TRemoteReason::Malformed) {
    Complain("kiwo: Kiwo could not take this request (another version of Kiwo runs?)");
    return RemoteUsage;
  }
  // Turned off, or a tray of another settings file: the state it would
  // show is none of this request's business (status too).
  if (answer->Reason == TRemoteReason::CommandLineOff || answer->Reason == TRemoteReason::OtherConfig) {
    Complain("kiwo: refused: " + ReasonText(answer->Reason));
    return RemoteRefused;
  }
  // The window is the answer: nothing to print.
  if (request.Verb == TRemoteVerb::Settings) return RemoteDone;
  std::vector<THoldInfo> holds = asked->Holds;
  bool programs = std::any_of(holds.begin(), holds.end(), [](const THoldInfo& h) { return h.Kind != THoldKind::You; });
  // The lines list the holds where programs hold too (then the mode in
  // force may not be the one asked for); JSON lists them for status always.
  if (!programs && !(request.Json && request.Verb == TRemoteVerb::Status)) holds.clear();
  // The policies the tray has in force, as it sent them with its answer.
  Say(request.Json ? StatusJson(*answer, holds, asked->Policies) : StatusLine(*answer, holds));
  if (request.Verb == TRemoteVerb::Status) return RemoteDone;
  std::string why =
      answer->Reason == TRemoteReason::NoSuchHold ? "no hold of " + request.Who : ReasonText(answer->Reason);
  if (!answer->Accepted)
    Complain("kiwo: refused" + (why.empty() ? std::string() : ": " + why) + "; the mode in force is shown above");
  return ExitStatusFor(*answer);
}
