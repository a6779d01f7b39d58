#include "app/UConsoleStart.h"

#include <windows.h>

#include "common/UUniqueHandle.h"
#include "platform/UUtf16.h"
#include "settings/UFileSystem.h"

namespace {
bool ElevatedToken(HANDLE Process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(Process, TOKEN_QUERY, &raw)) return false;
  TUniqueKernelObject token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}
}  // namespace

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

bool StartKiwoExe(const std::string& Config) {
  std::string folder = ExeFolder();
  std::wstring exe = Utf8ToWide(folder + "kiwo.exe");
  std::wstring line = L"\"" + exe + L"\"";
  if (!Config.empty()) line += L" --config \"" + Utf8ToWide(Config) + L"\"";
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

// "--config PATH" before any "--": the settings file the request is meant
// for, taken out of the arguments.
std::string TakeConfig(std::vector<std::string>& Args) {
  std::string config;
  for (std::size_t i = 0; i < Args.size() && Args[i] != "--";) {
    if (Args[i] == "--config" && i + 1 < Args.size()) {
      config = ExpandFileName(Args[i + 1]);
      Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(i), Args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else {
      ++i;
    }
  }
  return config;
}
