/*
 * Turns ini text into an ordered list of sections and their lines, lets single keys be read or
 * changed there, and turns the list back into text. Parse sorts the lines into keys, comments and
 * others, and the lookups then go by that kind. Reading, writing and erasing work on the first
 * section of a name, with ASCII case ignored. Changes stay in memory until the caller stores what
 * Serialize returns. Blank lines are not kept; Serialize puts its own between sections.
 */
#include "settings/UIniFile.h"

#include "common/UText.h"

namespace {
// Removes one pair only, and only if both ends match: "'a'" gives a, while a lone quote mark
// stays, being too short to be a pair.
std::string StripQuotes(const std::string& Value) {
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
      Value.back() == Value.front())
    return SubText(Value, 1, Value.size() - 2);
  return Value;
}
}  // namespace

TIniText TIniText::Parse(std::string_view Text) {
  TIniText ini;
  size_t pos = 0;
  while (pos < Text.size()) {
    // Either character ends a line, so CR LF yields an extra empty line, which the test for empty
    // lines drops.
    size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string line = TrimBlanks(SubText(Text, pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;

    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      // A header that comes twice makes two sections; they are not merged, so the file keeps its
      // order.
      ini.FSections.push_back({true, SubText(line, 1, line.size() - 2), {}});
      continue;
    }
    // Lines ahead of any header need a section to hold them. FindSection passes over it, so
    // nothing in it is read as a setting.
    if (ini.FSections.empty()) ini.FSections.push_back({false, std::string(), {}});
    TSection& section = ini.FSections.back();
    if (line.front() == ';') {
      section.Lines.push_back({TLineKind::Comment, line, {}});
    } else if (size_t eq = line.find('='); eq != std::string::npos && section.HasHeader) {
      // Split at the first equals sign, so a value may contain more of them: "a = b=c" gives the
      // key "a" and the value "b=c".
      section.Lines.push_back(
          {TLineKind::Key, TrimBlanks(SubText(std::string_view(line), 0, eq)),
           TrimBlanks(SubText(std::string_view(line), eq + 1))});
    } else {
      // Neither a key line nor a comment, or a line before any section: kept
      // as it stands and never matched as a key.
      section.Lines.push_back({TLineKind::Other, line, {}});
    }
  }
  return ini;
}

TIniText::TSection* TIniText::FindSection(std::string_view Name) {
  for (TSection& s : FSections) {
    if (s.HasHeader && SameTextAscii(s.Name, Name)) return &s;
  }
  return nullptr;
}

const TIniText::TSection* TIniText::FindSection(std::string_view Name) const {
  // The cast lets one search serve both forms; it changes nothing itself.
  return const_cast<TIniText*>(this)->FindSection(Name);
}

// Goes through every section of that name, where Read looks at the first only.
bool TIniText::HasStrayLines(std::string_view Section) const {
  for (const TSection& s : FSections) {
    if (!s.HasHeader || !SameTextAscii(s.Name, Section)) continue;
    for (const TLine& line : s.Lines) {
      if (line.Kind == TLineKind::Other) return true;
    }
  }
  return false;
}

std::optional<std::string> TIniText::Read(std::string_view Section, std::string_view Key) const {
  const TSection* s = FindSection(Section);
  if (s == nullptr) return std::nullopt;
  for (const TLine& line : s->Lines) {
    // The first line of a key counts. Quotes are taken off the answer alone, so Serialize still
    // writes them back.
    if (line.Kind == TLineKind::Key && SameTextAscii(line.Name, Key)) return StripQuotes(line.Value);
  }
  return std::nullopt;
}

void TIniText::Write(std::string_view Section, std::string_view Key, std::string_view Value) {
  TSection* s = FindSection(Section);
  if (s == nullptr) {
    FSections.push_back({true, std::string(Section), {}});
    // Taken after push_back, which may move the sections in memory.
    s = &FSections.back();
  }
  for (TLine& line : s->Lines) {
    if (line.Kind == TLineKind::Key && SameTextAscii(line.Name, Key)) {
      line.Value = std::string(Value);
      return;
    }
  }
  // A key the file names only in a comment ("; Key=default", as the
  // template a new file begins with lists every key) takes that line's
  // place: the key stands where the user reads about it, once.
  for (TLine& line : s->Lines) {
    if (line.Kind != TLineKind::Comment) continue;
    std::string_view text = line.Name;
    // In "; language=en" the name starts at 2 and the equals sign is at 10, which leaves
    // "language". Prose such as "; set language=en" gives "set language" and does not match.
    std::size_t at = text.find_first_not_of("; \t");
    if (at == std::string_view::npos || text[0] != ';') continue;
    std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos || !SameTextAscii(TrimBlanks(SubText(text, at, equals - at)), Key)) continue;
    line = {TLineKind::Key, std::string(Key), std::string(Value)};
    return;
  }
  s->Lines.push_back({TLineKind::Key, std::string(Key), std::string(Value)});
}

void TIniText::Erase(std::string_view Section, std::string_view Key) {
  TSection* s = FindSection(Section);
  if (s == nullptr) return;
  // Removes repeated lines as well; if only the first went, Read would find the next one.
  std::erase_if(s->Lines, [&](const TLine& line) { return line.Kind == TLineKind::Key && SameTextAscii(line.Name, Key); });
}

std::string TIniText::Serialize() const {
  std::string out;
  bool first = true;
  for (const TSection& s : FSections) {
    // Since Parse drops blank lines, reading and writing a file again and again does not pile them
    // up.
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
