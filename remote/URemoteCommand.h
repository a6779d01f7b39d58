// kiwo -- COMMAND: finding the command as cmd.exe finds it, and the line
// CreateProcess gets, quoted so that no argument becomes a command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What follows argument number Index of a command line (0 is the program's
// name), exactly as typed, as cmd /c and start hand a command on: quotes,
// carets and metacharacters untouched. nullopt when there is no such
// argument. Arguments are split by CommandLineToArgvW's rules.
std::optional<std::string> RawTailAfterArgument(std::string_view CommandLine, std::size_t Index);

// The script a shell runs, by its command line ("cmd /c \"C:\jobs\nightly
// backup.bat\" x" runs "nightly backup.bat"): the first name that ends in
// .bat, .cmd or .ps1; empty when there is none (a console typed in).
std::string ScriptInCommandLine(std::string_view CommandLine);

// A command name found as cmd.exe finds it: a name with a folder in it only
// there, any other in the current folder and then each PATH folder; a name
// without an extension of PATHEXT tried with each of them in turn.
struct TResolvedCommand {
  std::string Path;      // empty when nothing was found
  bool Batch = false;    // .cmd or .bat: cmd.exe runs it
};
// Without SearchCurrentFolder (NoDefaultCurrentDirectoryInExePath set, as
// NeedCurrentDirectoryForExePath answers) a bare name is looked for on PATH
// only, as cmd.exe does then.
TResolvedCommand ResolveCommand(const std::string& Name, const std::string& CurrentFolder,
                                const std::string& PathVariable, const std::string& PathExt,
                                bool (*IsFile)(const std::string& Path), bool SearchCurrentFolder = true);
// The longest line cmd.exe runs, in UTF-16 characters.
inline constexpr std::size_t MaxCmdLineChars = 8191;
// The application and the command line CreateProcess gets. A program gets
// the raw tail as typed: it parses its own command line. A batch file runs
// through cmd.exe, which parses the line once more than a typed one: its
// arguments are built again from the parsed ones with cmd's quoting, so
// that none of them can become a command ("a&ver" stays one argument).
// Error says why when that cannot be made safe (a line break, a quote in
// the script's name, a line longer than cmd runs).
struct TProcessLine {
  std::string Application;
  std::string CommandLine;
  std::string Error;
};
TProcessLine ProcessLineFor(const TResolvedCommand& Command, const std::string& RawTail,
                            const std::vector<std::string>& Arguments, const std::string& CmdExe);
// One argument of a batch file, quoted for cmd.exe: blanks and
// metacharacters inside quotes, a quote doubled, "%" kept from expanding.
std::string BatchArgument(const std::string& Argument);

// kiwo.com's exit status when COMMAND cannot be run: found but not started,
// and not found at all (as env and shells answer).
inline constexpr int RemoteCannotRun = 126;
inline constexpr int RemoteNotFound = 127;
