// A helper the end-to-end suite runs inside the same Wine desktop as
// kiwo.exe, to do what a user's system would: broadcast that the taskbar was
// (re)created, end the session or close Kiwo as an installer's Restart
// Manager does, hold a hotkey as another program, answer Kiwo's About box and
// read its error box.
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <sddl.h>
#include <winternl.h>

#include <fcntl.h>
#include <io.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {
// RTL_USER_PROCESS_PARAMETERS of x64 Windows (and Wine), as far as the two
// fields the suite reads: the ConsoleFlags word, whose bit 0 is "Ctrl+C is
// ignored" (SetConsoleCtrlHandler(NULL, TRUE), which a child inherits), and
// the current directory.
struct TProcessParameters {
  ULONG MaximumLength, Length, Flags, DebugFlags;
  HANDLE ConsoleHandle;
  ULONG ConsoleFlags;
  HANDLE StandardInput, StandardOutput, StandardError;
  UNICODE_STRING CurrentDirectory;
};
static_assert(offsetof(TProcessParameters, ConsoleFlags) == 0x18);
static_assert(offsetof(TProcessParameters, CurrentDirectory) == 0x38);

// This process: whether Ctrl+C would reach it ("0") or is ignored ("1").
int CtrlCIgnored() {
  auto* params = reinterpret_cast<TProcessParameters*>(NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters);
  std::printf("%lu\n", params->ConsoleFlags & 1);
  return 0;
}

void PumpFor(int Seconds);

// Stands in for the desktop's shell (the window GetShellWindow answers),
// at this helper's own, ordinary level, for Seconds.
int BeShell(int Seconds) {
  using TSetShellWindow = BOOL(WINAPI*)(HWND);
  auto set = reinterpret_cast<TSetShellWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
  HWND wnd = CreateWindowExW(0, L"STATIC", L"kiwo-test-shell", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (set == nullptr || wnd == nullptr || !set(wnd)) return 1;
  HANDLE token = nullptr;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  std::printf("shell elevated=%lu\n", elevation.TokenIsElevated);
  std::fflush(stdout);
  PumpFor(Seconds);
  DestroyWindow(wnd);
  return 0;
}

// The same at the level of a desktop whose user is an administrator with
// UAC on: the limited half of this process's token.
int BeLimitedShell(const char* Seconds) {
  HANDLE token = nullptr;
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size))
    return 10;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" be-shell " +
                      std::wstring(Seconds, Seconds + std::strlen(Seconds));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessAsUserW(linked.LinkedToken, self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &info))
    return 11;
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return 0;
}

// Runs a program as administrator ("runas", as the console a user opens with
// "Run as administrator") and answers its exit status; 200 when the system
// would not start it elevated, 201 when it is not elevated after all.
int RunElevated(const char* Program, const char* Parameters) {
  std::wstring program(Program, Program + std::strlen(Program));
  std::wstring parameters(Parameters, Parameters + std::strlen(Parameters));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NO_CONSOLE;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return 200;
  HANDLE token = nullptr;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  bool elevated = OpenProcessToken(info.hProcess, TOKEN_QUERY, &token) &&
                  GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                  elevation.TokenIsElevated != 0;
  if (token != nullptr) CloseHandle(token);
  WaitForSingleObject(info.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  std::printf("elevated=%d\n", elevated ? 1 : 0);
  return elevated ? static_cast<int>(code) : 201;
}

// The current directory of the process that owns Kiwo's window, read from
// its process parameters.
int TrayFolder() {
  HWND kiwo = FindWindowW(L"KiwoTrayWindow", nullptr);
  DWORD pid = 0;
  if (kiwo == nullptr || GetWindowThreadProcessId(kiwo, &pid) == 0) return 3;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) return 4;
  using TQuery = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<TQuery>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  TProcessParameters params{};
  std::wstring folder;
  bool ok = query != nullptr && query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
            ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
            ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof params, nullptr);
  if (ok) {
    folder.resize(params.CurrentDirectory.Length / sizeof(wchar_t));
    ok = ReadProcessMemory(process, params.CurrentDirectory.Buffer, folder.data(), params.CurrentDirectory.Length,
                           nullptr);
  }
  CloseHandle(process);
  if (!ok) return 5;
  char text[MAX_PATH * 3];
  int n = WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), static_cast<int>(folder.size()), text, sizeof text - 1,
                              nullptr, nullptr);
  text[n > 0 ? n : 0] = 0;
  std::printf("%s\n", text);
  return 0;
}
HWND FindKiwo() { return FindWindowW(L"KiwoTrayWindow", nullptr); }

// Answers this thread's messages for a while, as a running program does.
void PumpFor(int Seconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(Seconds) * 1000;
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
}

// What a crashed Explorer leaves: the notification area no longer holds
// Kiwo's icon (the window's, id 1).
int DropIcon() {
  HWND kiwo = FindKiwo();
  if (kiwo == nullptr) return 3;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = kiwo;
  data.uID = 1;
  return Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 4;
}

int TaskbarCreated() {
  UINT msg = RegisterWindowMessageW(L"TaskbarCreated");
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, msg, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
  return 0;
}

int EndSession() {
  HWND kiwo = FindKiwo();
  if (kiwo == nullptr) return 3;
  LRESULT allowed = SendMessageW(kiwo, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  SendMessageW(kiwo, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  std::printf("query=%d\n", static_cast<int>(allowed));
  return allowed ? 0 : 4;
}

// What the Restart Manager sends a program it must close for an upgrade: the
// session goes on.
int CloseApp() {
  HWND kiwo = FindKiwo();
  if (kiwo == nullptr) return 3;
  DWORD_PTR allowed = 0;
  SendMessageTimeoutW(kiwo, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000,
                      &allowed);
  // Kiwo may show an error box and end inside this call: no answer is awaited.
  SendMessageTimeoutW(kiwo, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 1000, nullptr);
  std::printf("query=%d\n", static_cast<int>(allowed));
  return allowed ? 0 : 4;
}

// What Windows sends a window registered for session notifications when the
// session is locked (7) or unlocked (8).
int SessionChange(int Event) {
  HWND kiwo = FindKiwo();
  if (kiwo == nullptr) return 3;
  SendMessageW(kiwo, WM_WTSSESSION_CHANGE, static_cast<WPARAM>(Event), 1);
  return 0;
}

// What Windows broadcasts when the power source changes (and, as a
// PBT_POWERSETTINGCHANGE, when the active plan changes).
int PowerStatus() {
  HWND kiwo = FindKiwo();
  if (kiwo == nullptr) return 3;
  SendMessageW(kiwo, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
  return 0;
}

// A window of Kiwo's class in a program that is not Kiwo, answering any
// window message as a request "accepted": kiwo.com asks no window at all.
LRESULT CALLBACK SpoofProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_COPYDATA) return 0x3;  // accepted, Off
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

int Spoof(const char* ReadyFile, int Seconds) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = SpoofProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KiwoTrayWindow";
  if (!RegisterClassW(&wc)) return 5;
  HWND wnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"KiwoTrayWindow", L"Kiwo", WS_POPUP, 0, 0, 0, 0, nullptr,
                             nullptr, wc.hInstance, nullptr);
  if (wnd == nullptr) return 5;
  FILE* f = std::fopen(ReadyFile, "wb");
  if (f != nullptr) std::fclose(f);
  PumpFor(Seconds);
  return 0;
}

// A process that has ended while this one keeps a handle to it: it still
// opens, but it runs no more.
int HoldEnded(const char* PidFile, int Seconds) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" taskbar-created";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return 7;
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  FILE* f = std::fopen(PidFile, "wb");
  if (f == nullptr) return 7;
  std::fprintf(f, "%lu", static_cast<unsigned long>(info.dwProcessId));
  std::fclose(f);
  Sleep(static_cast<DWORD>(Seconds) * 1000);
  CloseHandle(info.hProcess);
  return 0;
}

// A process of known number that ends on its own, for "--pid".
int SleepFor(int Seconds, const char* PidFile) {
  FILE* f = std::fopen(PidFile, "wb");
  if (f == nullptr) return 7;
  std::fprintf(f, "%lu", static_cast<unsigned long>(GetCurrentProcessId()));
  std::fclose(f);
  Sleep(static_cast<DWORD>(Seconds) * 1000);
  return 0;
}

// The tray's channel, named as Kiwo names it: this user's SID and session.
std::wstring ChannelName() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  unsigned char buffer[512];
  DWORD size = 0;
  BOOL got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  LPWSTR sid = nullptr;
  if (!got || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) return std::wstring();
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  std::wstring name = L"\\\\.\\pipe\\Kiwo-" + std::wstring(sid) + L"-" + std::to_wstring(session);
  LocalFree(sid);
  return name;
}

HANDLE OpenChannel() {
  std::wstring name = ChannelName();
  if (name.empty()) return INVALID_HANDLE_VALUE;
  HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return pipe;
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  return pipe;
}

// The channel's name, made first by a program that is not Kiwo, answering
// every request "accepted" with a hold that does not exist.
int PipeSquat(const char* ReadyFile, int Seconds) {
  std::wstring name = ChannelName();
  if (name.empty()) return 5;
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 65536, 65536, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 5;
  FILE* f = std::fopen(ReadyFile, "wb");
  if (f != nullptr) std::fclose(f);
  const char forged[] = R"({"kiwo":1,"accepted":true,"reason":null,"running":true,"mode":"off","ends":null,)"
                        R"("holds":[{"who":"ghost","why":"","mode":"keep-pc-awake","inForce":true,"ends":null,"pid":null}],"policies":[]})";
  DWORD end = GetTickCount() + static_cast<DWORD>(Seconds) * 1000;
  while (GetTickCount() < end) {
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) break;
    char in[8192];
    DWORD n = 0;
    while (ReadFile(pipe, in, sizeof in, &n, nullptr)) WriteFile(pipe, forged, sizeof forged - 1, &n, nullptr);
    DisconnectNamedPipe(pipe);
  }
  CloseHandle(pipe);
  return 0;
}

// One message to the channel, as any program may write one, and the
// answer, printed.
std::string Exchange(HANDLE Pipe, const char* Text) {
  DWORD n = 0;
  if (!WriteFile(Pipe, Text, static_cast<DWORD>(std::strlen(Text)), &n, nullptr)) return std::string();
  std::string answer;
  char buffer[65536];
  for (;;) {
    BOOL ok = ReadFile(Pipe, buffer, sizeof buffer, &n, nullptr);
    answer.append(buffer, n);
    if (ok || GetLastError() != ERROR_MORE_DATA) break;
  }
  return answer;
}

int PipeSend(const char* Text) {
  HANDLE pipe = OpenChannel();
  if (pipe == INVALID_HANDLE_VALUE) return 3;
  std::printf("%s\n", Exchange(pipe, Text).c_str());
  CloseHandle(pipe);
  return 0;
}

// A program that holds the PC on the channel, claiming a name and a PID
// of another's; the answer goes to ReadyFile, and the hold lasts until
// this process ends (or is killed).
int PipeHold(const char* ReadyFile, int Seconds) {
  HANDLE pipe = OpenChannel();
  if (pipe == INVALID_HANDLE_VALUE) return 3;
  std::string answer =
      Exchange(pipe, R"({"kiwo":1,"verb":"awake","end":"connection","who":"backup.exe","why":"forged","pid":4})");
  FILE* f = std::fopen(ReadyFile, "wb");
  if (f == nullptr) return 7;
  std::fputs(answer.c_str(), f);
  std::fclose(f);
  Sleep(static_cast<DWORD>(Seconds) * 1000);
  CloseHandle(pipe);
  return 0;
}

BOOL CALLBACK LongestText(HWND child, LPARAM param) {
  auto* best = reinterpret_cast<std::wstring*>(param);
  wchar_t text[1024];
  int n = GetWindowTextW(child, text, 1024);
  if (n > static_cast<int>(best->size())) best->assign(text, static_cast<size_t>(n));
  return TRUE;
}

// Prints the text of Kiwo's error box (UTF-8) and closes it with OK.
int ReadError() {
  for (int i = 0; i < 150; ++i) {
    HWND box = FindWindowW(L"#32770", L"Kiwo");
    if (box != nullptr) {
      std::wstring text;
      EnumChildWindows(box, LongestText, reinterpret_cast<LPARAM>(&text));
      int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
      std::string utf8(static_cast<size_t>(n), '\0');
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), n,
                          nullptr, nullptr);
      std::fwrite(utf8.data(), 1, utf8.size(), stdout);
      std::fflush(stdout);
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    }
    Sleep(100);
  }
  return 6;
}

int HoldHotkey(unsigned modifiers, unsigned key, const char* readyFile, int seconds) {
  HWND wnd = CreateWindowExW(0, L"STATIC", L"kiwoctl", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!RegisterHotKey(wnd, 1, modifiers, key)) return 5;
  FILE* f = std::fopen(readyFile, "wb");
  if (f != nullptr) std::fclose(f);
  PumpFor(seconds);
  return 0;
}

int AnswerDialog(const char* answer) {
  int id = std::strcmp(answer, "yes") == 0 ? IDYES : IDCLOSE;
  for (int i = 0; i < 100; ++i) {
    HWND box = FindWindowW(L"#32770", L"Kiwo");
    if (box != nullptr) {
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      return 0;
    }
    Sleep(100);
  }
  return 6;
}
// A program with a window of its own, for the triggers: shown (and, with
// "front", brought to the front; with "full", covering its monitor; with
// "quiet", on top without the keyboard), for
// Seconds, its pid in PidFile.
int WindowFor(int Seconds, const char* How, const char* PidFile) {
  // "covering": a window with its caption over the whole monitor, as a
  // maximized one stands where the taskbar hides itself.
  bool covering = std::strcmp(How, "covering") == 0;
  bool full = std::strcmp(How, "full") == 0 || covering;
  int width = full ? GetSystemMetrics(SM_CXSCREEN) : 320;
  int height = full ? GetSystemMetrics(SM_CYSCREEN) : 200;
  HWND wnd = CreateWindowExW(0, L"STATIC", L"kiwo-test-window",
                             full && !covering ? WS_POPUP : WS_OVERLAPPEDWINDOW, full ? 0 : 200, full ? 0 : 200,
                             width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (wnd == nullptr) return 1;
  // "quiet": shown on top without taking the keyboard, as a program the
  // user just left for the tray icon.
  bool quiet = std::strcmp(How, "quiet") == 0;
  ShowWindow(wnd, quiet ? SW_SHOWNOACTIVATE : SW_SHOW);
  if (std::strcmp(How, "plain") != 0 && !quiet) SetForegroundWindow(wnd);
  FILE* f = std::fopen(PidFile, "wb");
  if (f == nullptr) return 7;
  std::fprintf(f, "%lu", static_cast<unsigned long>(GetCurrentProcessId()));
  std::fclose(f);
  PumpFor(Seconds);
  return 0;
}

// Stands in for the shell's handlers of https: and ms-settings: addresses.
int RecordUrl(const char* url) {
  FILE* f = std::fopen("C:\\kiwo-urls.txt", "ab");
  if (f == nullptr) return 7;
  std::fprintf(f, "%s\r\n", url);
  std::fclose(f);
  return 0;
}
}  // namespace


// The Settings window of the kiwo.exe running here: "describe" prints its
// title (as id -1), then a line per control (id, class, visible, enabled,
// checked, its rectangle on the screen, its text); "click ID" presses a
// button as a click does; "select ID N" picks a combo box's N-th item and
// tells the window as the box does.
BOOL CALLBACK DescribeControl(HWND Control, LPARAM) {
  wchar_t cls[64] = {}, text[256] = {};
  GetClassNameW(Control, cls, 64);
  // Asked of the control itself: another process's edit keeps its text in
  // its own memory.
  SendMessageW(Control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  RECT r{};
  GetWindowRect(Control, &r);
  LRESULT checked = SendMessageW(Control, BM_GETCHECK, 0, 0);
  std::wprintf(L"%d\t%ls\t%d\t%d\t%d\t%ld,%ld,%ld,%ld\t%ls\n", GetDlgCtrlID(Control), cls,
               IsWindowVisible(Control) ? 1 : 0, IsWindowEnabled(Control) ? 1 : 0,
               std::wcscmp(cls, L"Button") == 0 && checked == BST_CHECKED ? 1 : 0, r.left, r.top, r.right, r.bottom, text);
  return TRUE;
}

// The Settings window: the dialog with the page tabs (the About box is a
// dialog too), whatever its title's language.
BOOL CALLBACK FindSheet(HWND Window, LPARAM Found) {
  wchar_t cls[16] = {};
  GetClassNameW(Window, cls, 16);
  HWND tabs = GetDlgItem(Window, 100);
  wchar_t tabsClass[32] = {};
  if (tabs != nullptr) GetClassNameW(tabs, tabsClass, 32);
  if (std::wcscmp(cls, L"#32770") != 0 || std::wcscmp(tabsClass, L"SysTabControl32") != 0) return TRUE;
  *reinterpret_cast<HWND*>(Found) = Window;
  return FALSE;
}

int Sheet(const char* Verb, int Id, int N) {
  HWND sheet = nullptr;
  EnumWindows(FindSheet, reinterpret_cast<LPARAM>(&sheet));
  if (sheet == nullptr) return 2;
  if (std::strcmp(Verb, "describe") == 0) {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_U8TEXT);
    wchar_t title[256] = {};
    GetWindowTextW(sheet, title, 256);
    std::wprintf(L"-1\ttitle\t1\t1\t0\t0,0,0,0\t%ls\n", title);
    EnumChildWindows(sheet, DescribeControl, 0);
    std::fflush(stdout);
    return 0;
  }
  HWND control = GetDlgItem(sheet, Id);
  if (control == nullptr) return 3;
  if (std::strcmp(Verb, "click") == 0) {
    SendMessageW(control, BM_CLICK, 0, 0);
    return 0;
  }
  if (std::strcmp(Verb, "page") == 0) {
    // The tab picked as a click picks it: the tab control changes, then
    // tells its window (the notice lives in Kiwo's memory).
    SendMessageW(control, TCM_SETCURSEL, static_cast<WPARAM>(N), 0);
    DWORD pid = 0;
    GetWindowThreadProcessId(sheet, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) return 3;
    NMHDR notice{control, static_cast<UINT_PTR>(Id), static_cast<UINT>(TCN_SELCHANGE)};
    void* remote = VirtualAllocEx(process, nullptr, sizeof notice, MEM_COMMIT, PAGE_READWRITE);
    WriteProcessMemory(process, remote, &notice, sizeof notice, nullptr);
    SendMessageW(sheet, WM_NOTIFY, static_cast<WPARAM>(Id), reinterpret_cast<LPARAM>(remote));
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return 0;
  }
  if (std::strcmp(Verb, "select") == 0) {
    SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(N), 0);
    SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(Id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
    return 0;
  }
  return 4;
}


// What Windows broadcasts when a setting changes: WM_SETTINGCHANGE with the
// area's name ("ImmersiveColorSet" for the theme's colours).
int SettingChange(const char* Area) {
  std::wstring area(Area, Area + std::strlen(Area));
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area.c_str()), SMTO_ABORTIFHUNG,
                      5000, &result);
  return 0;
}


// Kiwo's time box ("Until..."): its picker set to Hour:Minute, as the user
// would set it, then OK. The time goes to the picker in Kiwo's own memory.
int ClockBox(int Hour, int Minute) {
  for (int i = 0; i < 100; ++i) {
    HWND box = FindWindowW(L"#32770", L"Kiwo");
    HWND picker = box != nullptr ? FindWindowExW(box, nullptr, L"SysDateTimePick32", nullptr) : nullptr;
    if (picker != nullptr) {
      DWORD pid = 0;
      GetWindowThreadProcessId(picker, &pid);
      HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
      if (process == nullptr) return 3;
      void* remote = VirtualAllocEx(process, nullptr, sizeof(SYSTEMTIME), MEM_COMMIT, PAGE_READWRITE);
      SYSTEMTIME time{};
      GetLocalTime(&time);
      time.wHour = static_cast<WORD>(Hour);
      time.wMinute = static_cast<WORD>(Minute);
      time.wSecond = 0;
      time.wMilliseconds = 0;
      WriteProcessMemory(process, remote, &time, sizeof time, nullptr);
      SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(remote));
      VirtualFreeEx(process, remote, 0, MEM_RELEASE);
      CloseHandle(process);
      SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      return 0;
    }
    Sleep(100);
  }
  return 2;
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "taskbar-created") == 0) return TaskbarCreated();
  if (argc >= 2 && std::strcmp(argv[1], "ctrl-c-ignored") == 0) return CtrlCIgnored();
  if (argc >= 2 && std::strcmp(argv[1], "tray-folder") == 0) return TrayFolder();
  if (argc >= 3 && std::strcmp(argv[1], "be-shell") == 0) return BeShell(std::atoi(argv[2]));
  if (argc >= 3 && std::strcmp(argv[1], "be-limited-shell") == 0) return BeLimitedShell(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "run-elevated") == 0) return RunElevated(argv[2], argv[3]);
  if (argc >= 2 && std::strcmp(argv[1], "drop-icon") == 0) return DropIcon();
  if (argc >= 2 && std::strcmp(argv[1], "end-session") == 0) return EndSession();
  if (argc >= 2 && std::strcmp(argv[1], "close-app") == 0) return CloseApp();
  if (argc >= 2 && std::strcmp(argv[1], "power-status") == 0) return PowerStatus();
  if (argc >= 4 && std::strcmp(argv[1], "spoof") == 0) return Spoof(argv[2], std::atoi(argv[3]));
  if (argc >= 4 && std::strcmp(argv[1], "hold-ended") == 0) return HoldEnded(argv[2], std::atoi(argv[3]));
  if (argc >= 3 && std::strcmp(argv[1], "session-change") == 0) return SessionChange(std::atoi(argv[2]));
  if (argc >= 4 && std::strcmp(argv[1], "sleep") == 0) return SleepFor(std::atoi(argv[2]), argv[3]);
  if (argc >= 5 && std::strcmp(argv[1], "window") == 0) return WindowFor(std::atoi(argv[2]), argv[3], argv[4]);
  if (argc >= 3 && std::strcmp(argv[1], "pipe-send") == 0) return PipeSend(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "pipe-hold") == 0) return PipeHold(argv[2], std::atoi(argv[3]));
  if (argc >= 4 && std::strcmp(argv[1], "pipe-squat") == 0) return PipeSquat(argv[2], std::atoi(argv[3]));
  if (argc >= 2 && std::strcmp(argv[1], "read-error") == 0) return ReadError();
  if (argc >= 6 && std::strcmp(argv[1], "hold-hotkey") == 0)
    return HoldHotkey(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)),
                      static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0)), argv[4],
                      std::atoi(argv[5]));
  if (argc >= 3 && std::strcmp(argv[1], "answer-dialog") == 0) return AnswerDialog(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "clock-box") == 0) return ClockBox(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc >= 3 && std::strcmp(argv[1], "setting-change") == 0) return SettingChange(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "sheet") == 0)
    return Sheet(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0, argc >= 5 ? std::atoi(argv[4]) : 0);
  if (argc >= 3 && std::strcmp(argv[1], "record-url") == 0) return RecordUrl(argv[2]);
  std::fprintf(stderr, "usage: kiwoctl taskbar-created | drop-icon | end-session | close-app | power-status | session-change 7|8 | read-error | "
                       "sleep SECONDS PIDFILE | pipe-send JSON | pipe-hold READYFILE SECONDS | pipe-squat READYFILE SECONDS | spoof READYFILE SECONDS | hold-ended PIDFILE SECONDS | "
                       "hold-hotkey MODS VK READYFILE SECONDS | answer-dialog yes|close | record-url URL\n");
  return 2;
}
