#include "remote/URemoteWin32.h"

#include <string>

#include <shellapi.h>
#include <winternl.h>

#include "common/UText.h"
#include "common/UUniqueHandle.h"
#include "settings/UFileSystem.h"

namespace {
// Any program can make a window of Kiwo's class: only one that kiwo.exe
// owns is asked anything, or trusted with its answer.
// Another program named kiwo.exe, in another folder, is not this Kiwo:
// only the kiwo.exe beside this program counts.
// The program a window belongs to, or empty.
std::string WindowProgram(HWND Wnd) {
  DWORD pid = 0;
  if (GetWindowThreadProcessId(Wnd, &pid) == 0) return std::string();
  TUniqueProcess process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  std::optional<std::wstring> path = process ? ProgramPath(process.Get()) : std::nullopt;
  return path ? WideToUtf8(*path) : std::string();
}

bool OwnedByKiwoExe(HWND Wnd) {
  std::string program = WindowProgram(Wnd);
  return !program.empty() && SamePath(program, ExeFolder() + "kiwo.exe");
}
}  // namespace

namespace {
using TQueryProcess = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

TQueryProcess QueryProcess() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr ? nullptr
                          : reinterpret_cast<TQueryProcess>(
                                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
}

// Windows 8.1 and later tell a process's command line outright.
std::string AskedCommandLine(TQueryProcess Query, HANDLE Process) {
  constexpr int ProcessCommandLineInformation = 60;
  std::vector<unsigned char> buffer(2048);
  ULONG size = 0;
  LONG status = Query(Process, ProcessCommandLineInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &size);
  // STATUS_INFO_LENGTH_MISMATCH: asked again with the size it names.
  if (status == static_cast<LONG>(0xC0000004) && size > buffer.size() && size < 131072) {
    buffer.resize(size);
    status = Query(Process, ProcessCommandLineInformation, buffer.data(), size, &size);
  }
  if (status < 0) return std::string();
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (text->Buffer == nullptr || text->Length == 0) return std::string();
  return WideToUtf8(std::wstring_view(text->Buffer, text->Length / sizeof(wchar_t)));
}

// Elsewhere (Windows 7, Wine) it is read where the process keeps it: its
// parameters block, which its environment block points to.
std::string ReadCommandLine(TQueryProcess Query, HANDLE Process) {
  PROCESS_BASIC_INFORMATION basic{};
  if (Query(Process, 0, &basic, sizeof basic, nullptr) < 0 || basic.PebBaseAddress == nullptr) return std::string();
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  SIZE_T read = 0;
  if (!ReadProcessMemory(Process, basic.PebBaseAddress, &peb, sizeof peb, &read) || read != sizeof peb ||
      peb.ProcessParameters == nullptr ||
      !ReadProcessMemory(Process, peb.ProcessParameters, &parameters, sizeof parameters, &read) ||
      read != sizeof parameters)
    return std::string();
  const UNICODE_STRING& line = parameters.CommandLine;
  if (line.Buffer == nullptr || line.Length == 0 || line.Length > 65534) return std::string();
  std::wstring text(line.Length / sizeof(wchar_t), L'\0');
  if (!ReadProcessMemory(Process, line.Buffer, text.data(), line.Length, &read) || read != line.Length)
    return std::string();
  return WideToUtf8(text);
}
}  // namespace

std::string ProcessCommandLine(DWORD Pid) {
  TQueryProcess query = QueryProcess();
  if (query == nullptr) return std::string();
  TUniqueProcess limited(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid));
  std::string line = limited ? AskedCommandLine(query, limited.Get()) : std::string();
  if (!line.empty()) return line;
  TUniqueProcess readable(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, Pid));
  return readable ? ReadCommandLine(query, readable.Get()) : std::string();
}

std::string OtherRunningKiwo() {
  for (HWND wnd = FindWindowExW(nullptr, nullptr, L"KiwoTrayWindow", nullptr); wnd != nullptr;
       wnd = FindWindowExW(nullptr, wnd, L"KiwoTrayWindow", nullptr)) {
    std::string program = WindowProgram(wnd);
    std::size_t slash = program.find_last_of("\\/");
    std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    // Only a kiwo.exe: a window of the class any other program made is no
    // Kiwo at all.
    if (!program.empty() && SameTextAscii(name, "kiwo.exe") && !SamePath(program, ExeFolder() + "kiwo.exe"))
      return program;
  }
  return std::string();
}

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  TUniqueLocal<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  for (int i = 0; argv && i < count; ++i) args.push_back(WideToUtf8(argv.Get()[i]));
  return args;
}

HWND FindRunningKiwo() {
  for (HWND wnd = FindWindowExW(nullptr, nullptr, L"KiwoTrayWindow", nullptr); wnd != nullptr;
       wnd = FindWindowExW(nullptr, wnd, L"KiwoTrayWindow", nullptr)) {
    if (OwnedByKiwoExe(wnd)) return wnd;
  }
  return nullptr;
}

HWND WaitForRunningKiwo(DWORD Milliseconds) {
  ULONGLONG end = GetTickCount64() + Milliseconds;
  for (;;) {
    HWND kiwo = FindRunningKiwo();
    if (kiwo != nullptr || GetTickCount64() >= end) return kiwo;
    Sleep(100);
  }
}

std::optional<TRemoteAnswer> SendToRunningKiwo(HWND Kiwo, const TRemoteRequest& Request) {
  std::string bytes = EncodeRemoteRequest(Request);
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(RemoteMagic);
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = bytes.data();
  DWORD_PTR result = 0;
  // A hung instance must not hang the console.
  if (SendMessageTimeoutW(Kiwo, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                          15000, &result) == 0)
    return std::nullopt;
  return DecodeRemoteAnswer(static_cast<std::int64_t>(result));
}

std::optional<TRemoteAnswer> AskRunningKiwo(HWND Kiwo, const TRemoteRequest& Request, DWORD Milliseconds) {
  ULONGLONG end = GetTickCount64() + Milliseconds;
  for (;;) {
    std::optional<TRemoteAnswer> answer = SendToRunningKiwo(Kiwo, Request);
    if (!answer || answer->Reason != TRemoteReason::Busy || GetTickCount64() >= end) return answer;
    Sleep(50);
  }
}

TReplyWindow::TReplyWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KiwoReplyWindow";
  RegisterClassW(&wc);
  FWnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (FWnd == nullptr) return;
  SetWindowLongPtrW(FWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Run as administrator, this console still hears a tray that is not:
  // the sender is checked below.
  ChangeWindowMessageFilterEx(FWnd, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
}

TReplyWindow::~TReplyWindow() {
  if (FWnd != nullptr) DestroyWindow(FWnd);
}

std::uint64_t TReplyWindow::Handle() const { return reinterpret_cast<std::uint64_t>(FWnd); }

LRESULT CALLBACK TReplyWindow::WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* self = reinterpret_cast<TReplyWindow*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
  if (Msg != WM_COPYDATA || self == nullptr) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(LParam);
  if (self->FFrom == nullptr || reinterpret_cast<HWND>(WParam) != self->FFrom || data == nullptr ||
      (data->dwData != RemoteListMagic && data->dwData != RemotePolicyMagic) || data->cbData > 1024 * 1024 ||
      (data->cbData != 0 && data->lpData == nullptr))
    return 0;
  std::string_view bytes(static_cast<const char*>(data->lpData), data->cbData);
  if (data->dwData == RemotePolicyMagic)
    self->FPolicies = DecodePolicyList(bytes);
  else
    self->FHolds = DecodeHoldList(bytes);
  return 1;
}
