// The program entry's decisions, kept apart from wWinMain so that they can be
// tested without Windows: the command line, the string-dump branch and the
// start and end of the tray application.
#pragma once

#include <string>
#include <vector>

#include "remote/URemote.h"
#include "platform/UPorts.h"
#include "power/UPowerOps.h"

class IGuiBackend;

struct TCommandLine {
  bool DumpStrings = false;
  // "--version": the version on the standard output, and the end.
  bool Version = false;
  // A help word: the full help on the standard output, and the end.
  bool Help = false;
  bool HasConfig = false;
  std::string Config;
  // "kiwo.exe VERB [OPTIONS]": handed to the running instance, or applied
  // by this one when it is the first. RemoteError says what was wrong.
  std::optional<TRemoteRequest> Remote;
  std::string RemoteError;
};

// Args[0] is the executable. "--dump-strings" counts only as the first
// argument; the last "--config" that has a following argument wins, and the
// argument after it is taken whatever it is, wherever it stands. Matched
// byte for byte. A first other argument that is a verb of the command line
// (URemote) makes a request; any other argument is ignored.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// Exit status of a --dump-strings run: 0 clean, 1 problems found, 2 when the
// file could not be written (then Error says which file and why).
inline constexpr int DumpIoFailureExitCode = 2;
int RunStringDump(const std::string& Path, std::string& Error);

// Sets up the application on Backend, creates the tray controller and runs
// the message loop. 0 after an ordinary end; 1 when start-up failed, after
// the failure has been shown.
// Request, when given, is applied once the tray runs, as the running
// instance would apply it.
int RunTrayApplication(IGuiBackend& Backend, TTrayPorts Ports, IPowerOpsRef PowerOps,
                       const std::optional<TRemoteRequest>& Request = std::nullopt);
