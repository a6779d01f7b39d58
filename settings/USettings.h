// The settings store: one ini file, section "kiwo". Nothing is cached; every
// read parses the file anew and every write rewrites it at once, so a hand
// edit made while Kiwo runs is seen by the next read and kept by the next write.
#pragma once

#include <initializer_list>
#include <utility>
#include <optional>
#include <vector>
#include <string>

#include "settings/UIniFile.h"

// The path given with --config, empty when there was none. Set once by the
// program entry before the tray controller exists.
extern std::string ConfigPath;

// The executable's folder followed by "kiwo.ini".
std::string PortableIniPath();
// True when --config was given, or when a kiwo.ini stands beside the
// executable. Tested anew at every call.
bool IsPortable();

// The comment lines a settings file Kiwo creates begins with: every key the
// user may set and its default, commented out, so that the values stay as
// they are until the user takes a ";" away.
std::string SettingsTemplate();
// Text with the template's commented key list under its [kiwo] header (the
// header added when missing), once: a file that names any of Kiwo's keys
// is returned as it is.
std::string WithKeyList(const std::string& Text);

// Kiwo's own keys: what it keeps on record of the settings it borrowed from
// Windows, each as the text the file holds ("" for none). Beside each
// record of the user's value stands Kiwo's exact value, in a key an older
// copy ignores.
struct TRecordsText {
  std::string Plan;         // SavedPlanGuid: the user's plan
  std::string PlanKiwo;     // SavedPlanKiwo: Kiwo's plan
  std::string Overlay;      // SavedOverlayGuid: the user's power mode per source
  std::string OverlayKiwo;  // SavedOverlayKiwo: Kiwo's power mode per source
  std::string Lid;          // SavedLidAction: the user's lid action in a plan
  bool Empty() const { return *this == TRecordsText{}; }
  friend bool operator==(const TRecordsText&, const TRecordsText&) = default;
};

// One reading of the settings file: the values the user sets, taken from
// one state of the file, and whether that state is a whole settings file.
class TSettingsText {
 public:
  // The file's bytes in any of the forms an editor saves.
  explicit TSettingsText(const std::string& Bytes);

  // A file caught half-saved, or no text at all: a NUL character, or a line
  // in section "kiwo" that is neither a key, a comment nor a header. A file
  // like that is still read at start (its keys count), but a reload keeps
  // the settings in force.
  bool Parses() const { return FParses; }
  // The first line in section "kiwo" that is neither a key, a comment nor a
  // header: its number (from 1) and its text; 0 when there is none.
  int StrayLine() const { return FStrayLine; }
  const std::string& StrayText() const { return FStrayText; }
  // The first line in section "kiwo" that sets a key a line above it set
  // already (and is ignored): its number and its text; 0 when none does.
  int TwiceLine() const { return FTwiceLine; }
  const std::string& TwiceText() const { return FTwiceText; }
  std::string Trimmed(const std::string& Key, const std::string& Default) const;
  // True only for "1"; any other value is unset.
  bool Flag(const std::string& Key) const;
  // A percentage from 1 to 99, or 0 when unset or anything else (a value
  // is never an error).
  int Percent(const std::string& Key) const;
  TRecordsText Records() const;
  // A missing key reads as a clean end.
  bool CleanExit() const;
  // Key read as Value from now on, whatever the file says: a setting an
  // organization's policy sets.
  void Impose(std::string_view Key, std::string_view Value) { FIni.Write("kiwo", Key, Value); }

 private:
  TIniText FIni;
  bool FParses = true;
  int FStrayLine = 0;
  std::string FStrayText;
  int FTwiceLine = 0;
  std::string FTwiceText;
};

class TKiwoSettings {
 public:
  // Decides where the file lies and creates its folder; reads nothing.
  // AppTitle names the per-user folder; empty gives the executable's name.
  explicit TKiwoSettings(const std::string& AppTitle = "Kiwo");

  // The file as it stands, read once.
  TSettingsText Current() const;
  std::string ReadSavedPlanGuid();
  void WriteSavedPlanGuid(const std::string& Value);
  // The records in one write, with CleanExit when given; an empty record
  // adds no key to a file that has none.
  void WriteRecords(const TRecordsText& Records, std::optional<bool> CleanExit = std::nullopt);
  bool ReadCleanExit();
  void WriteCleanExit(bool Value);
  // ProgramHolds: the programs' holds bound to a process, as the tray
  // records them; empty takes the key away.
  std::string ReadProgramHolds();
  void WriteProgramHolds(const std::string& Text);
  std::string ReadLanguage();
  std::string ReadTrimmed(const std::string& Key, const std::string& Default);
  // One of the user's settings, as a click in the tray sets it; raises
  // EKiwoFileError when the file cannot be written.
  void WriteSetting(const std::string& Key, const std::string& Value);
  // Several of them in one write, as the Settings window's OK writes them.
  void WriteSettings(const std::vector<std::pair<std::string, std::string>>& Values);

  // The file's bytes as they stand now; a missing file reads as empty.
  // Raises EKiwoFileError when it exists but cannot be read (an editor
  // holding it, no rights).
  void ReadCurrent(std::string& Bytes) const;
  // The bytes of Kiwo's own last write: a change of the file to these is
  // no change of the user's.
  const std::string& LastWritten() const { return FLastWritten; }

  const std::string IniPath;

 private:
  std::string ReadValue(const std::string& Key, const std::string& Default);
  void WriteValue(const std::string& Key, const std::string& Value);
  struct TKeyValue {
    const char* Key;
    const std::string& Value;
    // Empty and not AddWhenEmpty: a key already there keeps its line
    // (empty) unless EraseWhenEmpty, and no key is added.
    bool AddWhenEmpty;
    bool EraseWhenEmpty = false;
  };
  void WriteValues(const std::vector<TKeyValue>& Values);
  std::string FLastWritten;
};
