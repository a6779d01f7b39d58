#include "settings/UIniFile.h"

namespace {
std::string StripQuotes(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}
}  // namespace

TIniText TIniText::Parse(std::string_view text) {
  TIniText ini;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;

    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      ini.FSections.push_back({true, line.substr(1, line.size() - 2), {}});
      continue;
    }
    if (ini.FSections.empty()) ini.FSections.push_back({false, std::string(), {}});
    TSection& section = ini.FSections.back();
    if (line.front() == ';') {
      section.Lines.push_back({TLineKind::Comment, line, {}});
    } else if (size_t eq = line.find('='); eq != std::string::npos && section.HasHeader) {
      section.Lines.push_back(
          {TLineKind::Key, TrimBlanks(std::string_view(line).substr(0, eq)),
           TrimBlanks(std::string_view(line).substr(eq + 1))});
    } else {
      // Neither a key line nor a comment, or a line before any section: kept
      // as it stands and never matched as a key.
      section.Lines.push_back({TLineKind::Other, line, {}});
    }
  }
  return ini;
}

TIniText::TSection* TIniText::FindSection(std::string_view name) {
  for (TSection& s : FSections) {
    if (s.HasHeader && SameTextAscii(s.Name, name)) return &s;
  }
  return nullptr;
}

const TIniText::TSection* TIniText::FindSection(std::string_view name) const {
  return const_cast<TIniText*>(this)->FindSection(name);
}

std::optional<std::string> TIniText::Read(std::string_view section, std::string_view key) const {
  const TSection* s = FindSection(section);
  if (s == nullptr) return std::nullopt;
  for (const TLine& line : s->Lines) {
    if (line.Kind == TLineKind::Key && SameTextAscii(line.Name, key)) return StripQuotes(line.Value);
  }
  return std::nullopt;
}

void TIniText::Write(std::string_view section, std::string_view key, std::string_view value) {
  TSection* s = FindSection(section);
  if (s == nullptr) {
    FSections.push_back({true, std::string(section), {}});
    s = &FSections.back();
  }
  for (TLine& line : s->Lines) {
    if (line.Kind == TLineKind::Key && SameTextAscii(line.Name, key)) {
      line.Value = std::string(value);
      return;
    }
  }
  s->Lines.push_back({TLineKind::Key, std::string(key), std::string(value)});
}

std::string TIniText::Serialize() const {
  std::string out;
  bool first = true;
  for (const TSection& s : FSections) {
    if (!first) out += "\r\n";
    first = false;
    if (s.HasHeader) out += "[" + s.Name + "]\r\n";
    for (const TLine& line : s.Lines) {
      if (line.Kind == TLineKind::Key)
        out += line.Name + "=" + line.Value + "\r\n";
      else
        out += line.Name + "\r\n";
    }
  }
  return out;
}
