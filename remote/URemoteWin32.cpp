#include "remote/URemoteWin32.h"

#include <algorithm>
#include <string>

#include <sddl.h>
#include <shellapi.h>
#include <winternl.h>

#include "common/UText.h"
#include "common/UUniqueHandle.h"
#include "platform/UUtf16.h"
#include "settings/UFileSystem.h"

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

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  TUniqueLocal<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  for (int i = 0; argv && i < count; ++i) args.push_back(WideToUtf8(argv.Get()[i]));
  return args;
}

std::wstring CurrentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::wstring();
  TUniqueKernelObject token(raw);
  DWORD size = 0;
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size == 0 || size > 4096) return std::wstring();
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return std::wstring();
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::wstring();
  TUniqueLocal<wchar_t> owned(text);
  return std::wstring(text);
}

std::wstring ChannelPipeName() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\Kiwo-" + CurrentUserSid() + L"-" + Utf8ToWide(std::to_string(session));
}

namespace {
// The program a process runs, or empty.
std::string ProgramOf(DWORD Pid) {
  TUniqueProcess process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid));
  std::optional<std::wstring> path = process ? ProgramPath(process.Get()) : std::nullopt;
  return path ? WideToUtf8(*path) : std::string();
}
}  // namespace

std::string OtherRunningKiwo() {
  for (HWND wnd = FindWindowExW(nullptr, nullptr, L"KiwoTrayWindow", nullptr); wnd != nullptr;
       wnd = FindWindowExW(nullptr, wnd, L"KiwoTrayWindow", nullptr)) {
    DWORD pid = 0;
    std::string program = GetWindowThreadProcessId(wnd, &pid) != 0 ? ProgramOf(pid) : std::string();
    // Only a kiwo.exe: a window of the class any other program made is no
    // Kiwo at all.
    if (!program.empty() && SameTextAscii(ExtractFileName(program), "kiwo.exe") &&
        !SamePath(program, ExeFolder() + "kiwo.exe"))
      return program;
  }
  return std::string();
}

ULONG PipeServerProcess(HANDLE Pipe) {
  ULONG server = 0;
  return GetNamedPipeServerProcessId(Pipe, &server) ? server : 0;
}

TChannelClient::TOpen TChannelClient::Connect(DWORD Milliseconds) {
  Close();
  std::wstring name = ChannelPipeName();
  ULONGLONG start = GetTickCount64();
  for (;;) {
    // SECURITY_IDENTIFICATION: a server may learn who asks, and never act
    // as this user.
    FPipe.Reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (FPipe) break;
    DWORD error = GetLastError();
    // Every instance taken (many asking at once): the tray runs, and one
    // is free again as soon as it heard the one before.
    ULONGLONG waited = GetTickCount64() - start;
    ULONGLONG most = error == ERROR_PIPE_BUSY ? std::max<ULONGLONG>(Milliseconds, 10000) : Milliseconds;
    if (waited >= most) return TOpen::NoTray;
    if (error == ERROR_PIPE_BUSY)
      WaitNamedPipeW(name.c_str(), static_cast<DWORD>(std::min<ULONGLONG>(most - waited, 1000)));
    else
      Sleep(100);
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(FPipe.Get(), &mode, nullptr, nullptr);
  // Only the kiwo.exe beside this program: another program that made the
  // pipe first (or another copy of Kiwo) is not asked anything, nor
  // believed. Where Windows does not name the server (Wine), another
  // copy's tray is still told by its window; the name, which is this
  // user's and session's, is all else there is to go by.
  ULONG server = FServerQuery(FPipe.Get());
  if (server == 0) {
    FServer = OtherRunningKiwo();
    if (!FServer.empty()) {
      Close();
      return TOpen::Other;
    }
  } else {
    std::string program = ProgramOf(server);
    if (program.empty() || !SamePath(program, ExeFolder() + "kiwo.exe")) {
      FServer = program.empty() ? "process " + std::to_string(server) : program;
      Close();
      return TOpen::Other;
    }
  }
  if (!FReadEvent) FReadEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return TOpen::Open;
}

void TChannelClient::Close() {
  // A read under way ends before the buffer it writes to may go.
  if (FPipe && FReading) {
    CancelIo(FPipe.Get());
    DWORD bytes = 0;
    GetOverlappedResult(FPipe.Get(), &FRead, &bytes, TRUE);
  }
  FReading = false;
  FPipe.Reset();
}

bool TChannelClient::Send(const std::string& Bytes, DWORD Milliseconds) {
  if (!FPipe) return false;
  TUniqueKernelObject done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED write{};
  write.hEvent = done.Get();
  DWORD written = 0;
  if (!WriteFile(FPipe.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, &write)) {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(done.Get(), Milliseconds) != WAIT_OBJECT_0) {
      CancelIo(FPipe.Get());
      GetOverlappedResult(FPipe.Get(), &write, &written, TRUE);
      return false;
    }
    if (!GetOverlappedResult(FPipe.Get(), &write, &written, FALSE)) return false;
  }
  return written == Bytes.size();
}

bool TChannelClient::BeginRead() {
  if (!FPipe) return false;
  if (FReading) return true;
  FBuffer.assign(65536, '\0');
  FRead = OVERLAPPED{};
  FRead.hEvent = FReadEvent.Get();
  ResetEvent(FReadEvent.Get());
  DWORD read = 0;
  if (!ReadFile(FPipe.Get(), FBuffer.data(), static_cast<DWORD>(FBuffer.size()), &read, &FRead) &&
      GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA)
    SetEvent(FReadEvent.Get());  // broken: Finish says so
  FReading = true;
  return true;
}

std::optional<std::string> TChannelClient::FinishRead() {
  if (!FReading) return std::nullopt;
  FReading = false;
  DWORD read = 0;
  std::string message;
  BOOL ok = GetOverlappedResult(FPipe.Get(), &FRead, &read, TRUE);
  message.assign(FBuffer.data(), ok || GetLastError() == ERROR_MORE_DATA ? read : 0);
  // A message longer than the buffer comes in parts: the rest follows.
  while (!ok && GetLastError() == ERROR_MORE_DATA && message.size() <= MaxAnswerBytes) {
    OVERLAPPED more{};
    more.hEvent = FReadEvent.Get();
    ResetEvent(FReadEvent.Get());
    read = 0;
    ok = ReadFile(FPipe.Get(), FBuffer.data(), static_cast<DWORD>(FBuffer.size()), &read, &more);
    if (!ok && (GetLastError() == ERROR_IO_PENDING || GetLastError() == ERROR_MORE_DATA))
      ok = GetOverlappedResult(FPipe.Get(), &more, &read, TRUE);
    if (ok || GetLastError() == ERROR_MORE_DATA) message.append(FBuffer.data(), read);
  }
  if (!ok) return std::nullopt;
  return message;
}

std::optional<std::string> TChannelClient::Receive(DWORD Milliseconds) {
  if (!BeginRead()) return std::nullopt;
  if (WaitForSingleObject(FReadEvent.Get(), Milliseconds) != WAIT_OBJECT_0) {
    Close();
    return std::nullopt;
  }
  return FinishRead();
}

std::optional<TChannelAnswer> AskKiwo(TChannelClient& Client, const TRemoteRequest& Request, DWORD Milliseconds) {
  ULONGLONG end = GetTickCount64() + Milliseconds;
  std::string bytes = EncodeRequest(Request);
  for (;;) {
    // A hung tray must not hang the console.
    if (!Client.Send(bytes)) return std::nullopt;
    std::optional<std::string> reply;
    // Events (a let-go) may stand before the answer on a holding
    // connection: the answer is the message with "accepted".
    for (int i = 0; i < 8; ++i) {
      reply = Client.Receive(15000);
      if (!reply || !DecodeLetGo(*reply)) break;
    }
    if (!reply) return std::nullopt;
    std::optional<TChannelAnswer> answer = DecodeAnswer(*reply);
    if (!answer || answer->Answer.Reason != TRemoteReason::Busy || GetTickCount64() >= end) return answer;
    Sleep(50);
  }
}
