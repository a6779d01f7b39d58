// kiwo.exe: the string dump or the tray application, one instance per logon
// session.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/UProgramEntry.h"
#include "remote/URemoteHelp.h"
#include "remote/URemoteWin32.h"
#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"
#include "gui/UWin32Backend.h"
#include "power/UPowerOps.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"

namespace {
// An installer that closes Kiwo for an upgrade (Restart Manager) starts it
// again afterwards, with the same settings file. Not after a crash or a hang,
// where the next start's recovery is the answer, nor after a reboot, which
// the Run entry covers.
void RegisterForRestartAfterUpgrade(const TCommandLine& CommandLine) {
  std::wstring arguments;
  if (CommandLine.HasConfig) arguments = L"--config \"" + Utf8ToWide(ExpandFileName(ConfigPath)) + L"\"";
  RegisterApplicationRestart(arguments.c_str(), RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
}

void WriteTo(DWORD Stream, const std::string& Text) {
  HANDLE err = GetStdHandle(Stream);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, Text.data(), static_cast<DWORD>(Text.size()), &written, nullptr);
}
void WriteToStdErr(const std::string& Text) { WriteTo(STD_ERROR_HANDLE, Text); }
void WriteToStdOut(const std::string& Text) { WriteTo(STD_OUTPUT_HANDLE, Text); }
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

  if (commandLine.Help) {
    WriteToStdOut(RemoteHelpText());
    return 0;
  }
  if (commandLine.Version) {
    // Seen where the output goes to a file or a pipe (a GUI program has no
    // console of its own).
    WriteToStdOut(VersionLine() + "\r\n");
    return 0;
  }
  if (commandLine.HasConfig) ConfigPath = commandLine.Config;
  // A GUI program has no console to say what was wrong: kiwo.com does.
  if (!commandLine.RemoteError.empty()) return RemoteUsage;

  // Without a namespace prefix the name is local to the logon session: each
  // signed-in user runs one Kiwo. The handle stays open for the whole run.
  TUniqueMutex mutex(CreateMutexA(nullptr, TRUE, "Kiwo_SingleInstance"));
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    // A second start with no arguments ends silently; with a request it
    // hands it over (waiting for an instance that is still starting).
    if (!commandLine.Remote) return 0;
    // Meant for the settings file it names, if it names one.
    TRemoteRequest request = *commandLine.Remote;
    if (commandLine.HasConfig) request.Config = ExpandFileName(commandLine.Config);
    if (request.Config.size() > MaxRemoteConfigBytes) return RemoteUsage;
    // On the channel, as kiwo.com asks, waiting for an instance that is
    // still starting; many at once queue up, and one busy with another
    // request is asked again.
    TChannelClient channel;
    if (channel.Connect(10000) != TChannelClient::TOpen::Open) return RemoteNoInstance;
    std::optional<TChannelAnswer> answer = AskKiwo(channel, request);
    if (!answer) return RemoteNoInstance;
    return ExitStatusFor(answer->Answer);
  }

  RegisterForRestartAfterUpgrade(commandLine);
  // The tray runs in its own folder, as its shortcut starts it: the folder
  // it was started from (a console's, a script's) stays free to rename,
  // delete or eject. A settings path given relative to it is taken first.
  if (commandLine.HasConfig) ConfigPath = ExpandFileName(ConfigPath);
  SetCurrentDirectoryW(Utf8ToWide(ExeFolder()).c_str());
  TWin32Backend backend(instance);
  return RunTrayApplication(backend, {Win32HotkeyApi(), Win32Clock(), Win32ProcessPort(), Win32StartupEntries(), Win32DesktopPort(), Win32PolicyStore()}, CreateWin32PowerOps(),
                            commandLine.Remote);
}
