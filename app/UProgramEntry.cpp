#include "app/UProgramEntry.h"

#include "gui/UForms.h"
#include "gui/UGuiBackend.h"
#include "settings/UFileSystem.h"
#include "strings/UStrings.h"
#include "tray/UMain.h"


TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
  TCommandLine result;
  if (Args.size() >= 2 && Args[1] == "--dump-strings") {
    result.DumpStrings = true;
    return result;
  }
  // "--config PATH" wherever it stands, beside a verb too.
  for (std::size_t i = 1; i + 1 < Args.size(); ++i) {
    if (Args[i] == "--config") {
      result.HasConfig = true;
      result.Config = Args[i + 1];
    }
  }
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < Args.size(); ++i) {
    if (Args[i] == "--config")
      ++i;
    else
      rest.push_back(Args[i]);
  }
  if (rest.empty() || !IsRemoteWord(rest[0])) return result;
  TParsedCommand parsed = ParseRemoteCommand(rest);
  if (parsed.Version) {
    result.Version = true;
    return result;
  }
  // Told where the output goes to a file or a pipe, as --version is.
  if (parsed.Help) {
    result.Help = true;
    return result;
  }
  if (parsed.Request && parsed.Request->Command.empty() && !parsed.Hold)
    result.Remote = parsed.Request;
  else
    result.RemoteError = parsed.Error.empty() ? "kiwo.exe: use kiwo.com for that" : parsed.Error;
  return result;
}

int RunStringDump(const std::string& Path, std::string& Error) {
  try {
    return DumpStrings(Path) ? 1 : 0;
  } catch (const EKiwoFileError& e) {
    Error = e.what();
    return DumpIoFailureExitCode;
  }
}

int RunTrayApplication(IGuiBackend& Backend, TTrayPorts Ports, IPowerOpsRef PowerOps,
                       const std::optional<TRemoteRequest>& Request) {
  TApplication app(Backend);
  // Before the settings store exists: the per-user folder is named after it.
  app.Title = "Kiwo";
  app.Scaled = true;
  app.ShowMainForm = false;
  app.Initialize();
  try {
    app.CreateForm<TKiwoMain>(std::move(PowerOps), Ports);
  } catch (const std::exception& e) {
    // The controller has already undone what it had built.
    app.ShowException(e);
    return 1;
  }
  if (Request) {
    auto* main = static_cast<TKiwoMain*>(app.MainForm());
    app.HandleEvent([&] { main->ApplyRemote(*Request); });
  }
  app.Run();
  app.FreeMainForm();
  return 0;
}
