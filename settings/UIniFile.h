// Kiwo's own ini text reader and writer. It keeps every line of a file it did
// not write itself (other sections, other keys, comments, stray lines) so that
// a hand-edited kiwo.ini survives the program's own writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/UText.h"

class TIniText {
 public:
  static TIniText Parse(std::string_view Text);

  // The value of Key in Section with one pair of matching surrounding quotes
  // removed, or nothing when the section or the key is absent.
  std::optional<std::string> Read(std::string_view Section, std::string_view Key) const;
  // Sets the first matching key, or appends it to the first matching section,
  // or appends the section at the end. The value is stored as given.
  void Write(std::string_view Section, std::string_view Key, std::string_view Value);
  // Removes every line of Key in Section.
  void Erase(std::string_view Section, std::string_view Key);
  // A line in Section that is neither a key, a comment nor a header: what
  // an editor leaves when it is caught half-way through a save.
  bool HasStrayLines(std::string_view Section) const;
  // The whole file: CRLF after every line, one empty line between sections.
  std::string Serialize() const;

 private:
  enum class TLineKind { Key, Comment, Other };
  struct TLine {
    TLineKind Kind;
    std::string Name;   // key name (Key) or the whole line (Comment, Other)
    std::string Value;  // raw value, quotes kept (Key)
  };
  struct TSection {
    bool HasHeader;  // false only for lines standing before the first header
    std::string Name;
    std::vector<TLine> Lines;
  };
  TSection* FindSection(std::string_view Name);
  const TSection* FindSection(std::string_view Name) const;

  std::vector<TSection> FSections;
};
