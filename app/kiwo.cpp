// kiwo.exe: the string dump or the tray application, one instance per logon
// session.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/UProgramEntry.h"
#include "app/UWin32Backend.h"
#include "power/UPowerOps.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"

namespace {
// A DLL that is not in the import table would otherwise be searched for in
// the executable's folder first, where a download folder may hold a planted
// one. SetDefaultDllDirectories is missing on unpatched Vista and 7.
void RestrictDllSearchToSystem32() {
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto setDirs = reinterpret_cast<TSetDefaultDllDirectories>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDirs != nullptr) setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");  // also takes the current folder out of the search
}

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(WideToUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

void WriteToStdErr(const std::string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  RestrictDllSearchToSystem32();
  TCommandLine commandLine = ParseCommandLine(CommandLineArguments());

  if (commandLine.DumpStrings) {
    std::string error;
    int status = RunStringDump(ExeFolder() + "kiwo-strings-dump.txt", error);
    if (status == DumpIoFailureExitCode) WriteToStdErr("kiwo: " + error + "\r\n");
    return status;
  }

  if (commandLine.HasConfig) ConfigPath = commandLine.Config;

  // Without a namespace prefix the name is local to the logon session: each
  // signed-in user runs one Kiwo. The handle stays open for the whole run.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "Kiwo_SingleInstance");
  if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) return 0;

  TWin32Backend backend(instance);
  return RunTrayApplication(backend, CreateWin32PowerOps());
}
