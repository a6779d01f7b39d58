#include "remote/URemoteWin32.h"

#include <string>

#include <shellapi.h>

#include "common/UUniqueHandle.h"
#include "settings/UFileSystem.h"

namespace {
// Any program can make a window of Kiwo's class: only one that kiwo.exe
// owns is asked anything, or trusted with its answer.
bool OwnedByKiwoExe(HWND Wnd) {
  DWORD pid = 0;
  if (GetWindowThreadProcessId(Wnd, &pid) == 0) return false;
  TUniqueProcess process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  std::optional<std::wstring> name = process ? ProgramFileName(process.Get()) : std::nullopt;
  return name && SameFileName(*name, L"kiwo.exe");
}
}  // namespace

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
