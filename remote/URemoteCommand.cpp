// kiwo -- COMMAND: the command found as cmd.exe finds it, and the line
// CreateProcess gets, quoted so that no argument becomes a command.
#include "remote/URemoteCommand.h"

#include "common/UText.h"

#include <algorithm>

std::string ScriptInCommandLine(std::string_view Line) {
  auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
  auto ends = [&](std::size_t At) { return At >= Line.size() || Line[At] == '"' || Line[At] == ' ' || Line[At] == '\t'; };
  // The shell's own name comes first: the search starts after it.
  std::size_t from = Line.empty() || Line[0] != '"' ? Line.find_first_of(" \t") : Line.find('"', 1);
  if (from == std::string_view::npos) return std::string();
  for (std::size_t at = from; at + 4 <= Line.size(); ++at) {
    if (Line[at] != '.') continue;
    std::string extension;
    for (std::size_t i = at; i < at + 4; ++i) extension += lower(Line[i]);
    if ((extension != ".bat" && extension != ".cmd" && extension != ".ps1") || !ends(at + 4)) continue;
    // Back to the folder's separator or the quote before the name; a
    // blank ends a name only where no quote opened it.
    std::size_t start = at;
    while (start > from && Line[start - 1] != '\\' && Line[start - 1] != '"') --start;
    std::string name(SubText(Line, start, at + 4 - start));
    bool quoted = start > 0 && Line[start - 1] == '"';
    if (!quoted && start > 0 && Line[start - 1] != '\\') {
      std::size_t blank = name.find_last_of(" \t");
      if (blank != std::string::npos) name = SubText(name, blank + 1);
    }
    if (!TrimBlanks(name).empty() && name.front() != '.') return name;
  }
  return std::string();
}

std::optional<std::string> RawTailAfterArgument(std::string_view Line, std::size_t Index) {
  std::size_t pos = 0;
  auto blank = [&](std::size_t At) { return At < Line.size() && (Line[At] == ' ' || Line[At] == '\t'); };
  // The program's name: up to the next quote when quoted, else to a blank;
  // backslashes mean nothing in it.
  if (!Line.empty() && Line[0] == '"') {
    std::size_t close = Line.find('"', 1);
    pos = close == std::string_view::npos ? Line.size() : close + 1;
  }
  while (pos < Line.size() && !blank(pos)) ++pos;
  for (std::size_t argument = 1;; ++argument) {
    while (blank(pos)) ++pos;
    if (argument > Index) return std::string(SubText(Line, pos));
    if (pos >= Line.size()) return std::nullopt;
    bool quoted = false;
    while (pos < Line.size() && (quoted || !blank(pos))) {
      std::size_t backslashes = 0;
      while (pos < Line.size() && Line[pos] == '\\') {
        ++backslashes;
        ++pos;
      }
      if (pos >= Line.size()) break;
      if (Line[pos] == '"' && backslashes % 2 == 0) {
        // "" inside quotes is one quote character, and the quotes go on.
        if (quoted && pos + 1 < Line.size() && Line[pos + 1] == '"')
          ++pos;
        else
          quoted = !quoted;
        ++pos;
      } else if (backslashes == 0 || Line[pos] == '"') {
        ++pos;
      }
    }
  }
}

namespace {
std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= Text.size()) {
    std::size_t end = Text.find(';', start);
    if (end == std::string::npos) end = Text.size();
    std::string part = TrimBlanks(SubText(Text, start, end - start));
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = SubText(part, 1, part.size() - 2);
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::string ExtensionOf(const std::string& Name) {
  std::size_t slash = Name.find_last_of("\\/:");
  std::size_t dot = Name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return SubText(Name, dot);
}
}  // namespace

TResolvedCommand ResolveCommand(const std::string& Name, const std::string& CurrentFolder,
                                const std::string& PathVariable, const std::string& PathExt,
                                bool (*IsFile)(const std::string& Path), bool SearchCurrentFolder) {
  std::vector<std::string> extensions = SplitList(PathExt.empty() ? ".COM;.EXE;.BAT;.CMD" : PathExt);
  std::vector<std::string> folders;
  if (Name.find_first_of("\\/:") != std::string::npos) {
    folders.push_back(std::string());
  } else {
    if (SearchCurrentFolder) folders.push_back(CurrentFolder);
    for (const std::string& folder : SplitList(PathVariable)) folders.push_back(folder);
  }
  bool hasExtension = !ExtensionOf(Name).empty();
  for (std::string folder : folders) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    std::vector<std::string> candidates;
    if (hasExtension) candidates.push_back(folder + Name);
    for (const std::string& extension : extensions) candidates.push_back(folder + Name + extension);
    for (const std::string& candidate : candidates) {
      if (!IsFile(candidate)) continue;
      std::string extension = ExtensionOf(candidate);
      return {candidate, SameTextAscii(extension, ".cmd") || SameTextAscii(extension, ".bat")};
    }
  }
  return {};
}

std::string BatchArgument(const std::string& Argument) {
  // Only what is known to be plain stays unquoted; a trailing backslash is
  // quoted so that "%~1" in the script cannot end in an escaped quote.
  static const std::string_view Plain = "#$*+-./:?@\\_";
  bool quote = Argument.empty() || Argument.back() == '\\';
  for (char c : Argument) {
    auto u = static_cast<unsigned char>(c);
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (u < 0x80 && !alnum && Plain.find(c) == std::string_view::npos) quote = true;
  }
  std::string out = quote ? "\"" : "";
  std::size_t backslashes = 0;
  for (char c : Argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') {
        // Backslashes before a quote doubled, the quote doubled.
        out.append(backslashes, '\\');
        out += '"';
      } else if (c == '%') {
        // "%%cd:~,%" expands to nothing and keeps cmd from reading
        // "%PATH%" (or any %NAME%) in the argument as a variable.
        out += "%%cd:~,";
      }
      backslashes = 0;
    }
    out += c;
  }
  if (quote) {
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

TProcessLine ProcessLineFor(const TResolvedCommand& Command, const std::string& RawTail,
                            const std::vector<std::string>& Arguments, const std::string& CmdExe) {
  if (!Command.Batch) return {Command.Path, RawTail, ""};
  if (Command.Path.find('"') != std::string::npos || Command.Path.empty() || Command.Path.back() == '\\')
    return {"", "", "the batch file's name cannot be quoted for cmd.exe"};
  // /e:on for the "%" guard; /v:off so that "!" means nothing; /d: no
  // AutoRun commands of the registry first. cmd takes off the first and
  // the last quote of what follows /c.
  std::string line = "\"" + CmdExe + "\" /e:on /v:off /d /c \"\"" + Command.Path + "\"";
  for (const std::string& argument : Arguments) {
    // A line break would end the command, and cmd cannot quote it.
    if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return {"", "", "a line break cannot reach a batch file"};
    line += " " + BatchArgument(argument);
  }
  line += "\"";
  // cmd.exe runs no line longer than 8191 characters (each "%" above grew
  // to eight): one cut short would run something else, or nothing.
  std::size_t units = 0;
  for (std::size_t at = 0; at < line.size();) units += NextCodePoint(line, at) >= 0x10000 ? 2 : 1;
  if (units > MaxCmdLineChars)
    return {"", "", "its line for cmd.exe would be " + std::to_string(units) + " characters, over cmd's " +
                        std::to_string(MaxCmdLineChars)};
  return {CmdExe, line, ""};
}
