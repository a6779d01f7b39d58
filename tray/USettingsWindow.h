// The Settings window: every setting of the file on four pages, shown from
// the file as Kiwo last read it with the organization's policies greyed,
// and written back, key by key, only where the user changed something.
// The file stays the one source of truth: OK and Apply write it and the
// tray takes the write as it takes a save.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/UForms.h"
#include "hotkeys/UHotkeys.h"
#include "platform/UPorts.h"
#include "strings/UStrings.h"
#include "tray/UPolicies.h"

class TKiwoSettings;
class TMainOptions;
class TSettingsText;

// One field of the window and the key it edits. The schedule is the last
// and stands as rows of its own, as many as the file's ranges and one more.
struct TSheetFieldDef {
  const char* Key;
  TFieldKind Kind;
  TStrKey Label;
  std::uint8_t Page;
  // A number's (Percent): the most it takes, and what the box offers while off.
  int Most = 0;
  const char* Offered = "";
};
extern const std::array<TSheetFieldDef, 20> SheetFieldDefs;
// The one field that is no key of the file: this copy's entry among the
// programs that start with Windows.
inline constexpr const char* StartWithWindowsField = "StartWithWindows";
inline constexpr std::size_t SheetPageCount = 4;
// Rows of the schedule shown at least, empty ones included.
inline constexpr std::size_t MinScheduleRows = 3;

// What the window shows for File (the file's own text, no policy over it):
// each field's value as the file holds it, a policy's value greyed in its
// place, in the language in force. Hotkey notes are left to the caller.
TSheet BuildSheet(const TSettingsText& File, const TPolicies& Policies, const std::vector<std::string>& Running,
                  bool StartsWithWindows = false);

// The schedule's rows ("1111100 09:00-17:30"), ranges of the same hours
// on one row; and back to the settings text ("Mon-Fri 09:00-17:30"),
// nullopt naming the row that is not one.
std::vector<std::string> ScheduleRows(const std::string& Schedule);
std::optional<std::string> ScheduleOfRows(const std::vector<std::string>& Rows, std::string* Refused);

// The keys to write and their values: each key whose field (or one of
// whose rows) the user changed from Shown, in the file's spelling;
// nullopt with Refused naming the first value Kiwo cannot use (nothing is
// then written).
std::optional<std::vector<std::pair<std::string, std::string>>> SheetWrites(const TSheet& Shown, const TSheet& Edited,
                                                                           std::string& Refused);

// The word beside a hotkey: works (Kiwo holds it, or could), another
// program holds it, Kiwo cannot use it, Windows keeps it. InForce and
// Works are the hotkeys Kiwo registered; Probe asks the system whether a
// combination is free (false: another program holds it).
std::string HotkeyNote(const std::string& Text, const std::array<std::string, HotkeyCount>& InForce,
                       const std::array<bool, HotkeyCount>& Works,
                       TFunctionRef<bool(std::uint32_t, std::uint32_t)> Probe);

class TSettingsWindow {
 public:
  // Works: which of the hotkeys in force Kiwo registered, kept by the
  // tray as it registers them.
  TSettingsWindow(TMainOptions& Options, TKiwoSettings& Settings, TForm& Form, const TTrayPorts& Ports,
                  const std::array<bool, HotkeyCount>& Works)
      : FOptions(Options), FSettings(Settings), FForm(Form), FPorts(Ports), FWorks(Works) {}
  // Start with Windows: whether this copy starts with it, and its change,
  // as the menu's item knows and makes them.
  TCallback<bool()> StartsWithWindows;
  TCallback<void()> ChangeStartWithWindows;
  TSettingsWindow(const TSettingsWindow&) = delete;
  TSettingsWindow& operator=(const TSettingsWindow&) = delete;

  // From the menu or "kiwo settings": opened, or brought to the front.
  void Open();
  bool IsOpen() const { return FOpen; }
  void Edited(std::size_t Index, const std::string& Value);
  // OK and Apply write what changed; Cancel writes nothing. Raises
  // EKiwoFileError when the file cannot be written: the window then stays
  // open with the user's changes.
  void Pressed(TSheetButton Button);
  // The settings in force changed (a save, a policy, the language): shown
  // anew. Fields the user changed keep the user's value; a save from
  // outside meanwhile is named rather than written over.
  void Refresh();
  // Exit: the window goes without a word.
  void Close();

 private:
  void Show(bool Front);
  void SetNotes();

  TMainOptions& FOptions;
  TKiwoSettings& FSettings;
  TForm& FForm;
  const TTrayPorts& FPorts;
  const std::array<bool, HotkeyCount>& FWorks;
  bool FOpen = false;
  // As the file stood when last shown, and with the user's edits.
  TSheet FBaseline;
  TSheet FEdited;
  std::vector<char> FChanged;  // one a field: whether the user changed it
  // A save from outside came while the user had changes of their own.
  bool FOutsideSave = false;
  std::string FRefused;
};
