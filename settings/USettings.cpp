/*
 * Decides where kiwo.ini lies and reads and writes the settings in its [kiwo] section.
 * TKiwoSettings fixes the path when it is built, then loads the file anew for each read and each
 * write. A write parses the file, changes the keys in memory, encodes the text as it was found and
 * replaces the file in one go. TSettingsText is the other way in: one parsed copy of the file's
 * bytes that answers many questions and notes the first faulty line. A missing file reads as the
 * template, whose keys are comments, so the defaults apply.
 */
#include "settings/USettings.h"

#include "common/UInflate.h"
#include "common/UText.h"
#include "settings/UFileSystem.h"
#include "settings/UIniFile.h"
#include "settings/UTextEncoding.h"

// When set, this path wins over all others and makes IsPortable true. It has to be set before a
// TKiwoSettings is built, as the path is not decided again.
std::string ConfigPath;

namespace {
// Lets the included template stand as plain string text, which the compile-time check below
// compares with the packed copy.
#define KIWO_TEXT(Text) Text
constexpr std::string_view TemplateSource =
#include "settings/USettingsTemplate.inc"
    ;
#undef KIWO_TEXT
#include "UTextBlobsPacked.inc"
// A template that was edited but not packed again stops the build here.
static_assert(Inflate::UnpacksTo(PackedSettingsTemplate, sizeof PackedSettingsTemplate, TemplateSource),
              "the packed template is not settings/USettingsTemplate.inc");
}  // namespace

std::string SettingsTemplate() {
  return Inflate::UnpackText(PackedSettingsTemplate, sizeof PackedSettingsTemplate, PackedSettingsTemplateLength);
}

std::string WithKeyList(const std::string& Text) {
  // A file that names any of Kiwo's keys (set, or in a comment) already
  // has what the user needs; the others get the list once.
  static const char* const Keys[] = {"language=", "Hotkey.", "ScreenOffWhenLocked=", "StopBelowBattery=",
                                     "LidClosedStaysAwake=", "TimerPresets=", "RemindBeforeEnd=", "AwakeWhileRunning=", "ScreenOnWhile", "AwakeSchedule=",
                                     "TriggersOnlyOnMains=", "TriggerBalloons="};
  // Both sides are put in upper case, so a key counts however the user spelt it.
  std::string upper = UpperAscii(Text);
  for (const char* key : Keys) {
    if (upper.find(UpperAscii(key)) != std::string::npos) return Text;
  }
  std::string tmpl = SettingsTemplate();
  std::size_t header = tmpl.find("[kiwo]\r\n");
  // The 8 is the length of "[kiwo]" with its CR LF, so the list is all that follows the header.
  // The template has to contain exactly that header line.
  std::string list = SubText(tmpl, header + 8);
  // LF is used only for a text that has LF and no CR LF at all. A text without any line break, an
  // empty one too, gets CR LF.
  std::string eol = Text.find("\r\n") != std::string::npos || Text.find('\n') == std::string::npos ? "\r\n" : "\n";
  if (eol == "\n") {
    std::string lf;
    for (char c : list) {
      if (c != '\r') lf += c;
    }
    list = lf;
  }
  // Right under the [kiwo] header, where the keys are read; a file without
  // one gets the header too. The user's lines stay as they were.
  std::size_t at = 0;
  for (std::size_t pos = 0; pos < Text.size();) {
    std::size_t end = Text.find('\n', pos);
    std::size_t next = end == std::string::npos ? Text.size() : end + 1;
    std::string line = TrimBlanks(SubText(Text, pos, next - pos));
    if (SameTextAscii(line, "[kiwo]")) {
      at = next;
      // The header is the last line and has no line break; without one the list would run on in
      // the same line.
      if (end == std::string::npos) return Text + eol + list;
      // The first [kiwo] header is the one used, just as TIniText reads the first section of that
      // name.
      return SubText(Text, 0, at) + list + SubText(Text, at);
    }
    pos = next;
  }
  // Closes a last line that has no break; the next line then sets the new section off with an
  // empty line. "[a]\nx=1" becomes "[a]\nx=1\n\n[kiwo]\n" and the list.
  std::string head = Text.empty() || Text.back() == '\n' ? Text : Text + eol;
  return head + (head.empty() ? "" : eol) + "[kiwo]" + eol + list;
}

namespace {
const char* const SectionName = "kiwo";

std::string ExeNameWithoutExtension() {
  std::string path = ExePath();
  std::string name = SubText(path, ExtractFilePath(path).size());
  // Only the last dot counts: "my.kiwo.exe" gives "my.kiwo".
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : SubText(name, 0, dot);
}

// Tries the given path first, then a kiwo.ini beside the program if there is one, and last the
// per-user folder.
std::string DecideIniPath(const std::string& AppTitle) {
  if (!ConfigPath.empty()) {
    std::string path = ConfigPath;
#ifdef _WIN32
    // Only for Windows: on POSIX the slash is the separator and has to stay.
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
#endif
    // Made absolute now, so that a later change of the current directory does not move the
    // settings.
    path = ExpandFileName(path);
    // A folder that cannot be made is no reason to refuse to start: the first
    // write reports it with the system's reason.
    std::string folder = ExtractFilePath(path);
    if (!folder.empty()) ForceDirectories(folder);
    return path;
  }
  if (FileExists(PortableIniPath())) return PortableIniPath();

  std::string folder = LocalAppDataDir();
  if (folder.empty()) {
    // Without a per-user folder the file goes beside the program.
    folder = ExeFolder();
  } else {
    folder = IncludeTrailingPathDelimiter(folder) + (AppTitle.empty() ? ExeNameWithoutExtension() : AppTitle);
  }
  // A failure is left for WriteValues, which tries again and reports the reason.
  ForceDirectories(folder);
  return IncludeTrailingPathDelimiter(folder) + "kiwo.ini";
}

// Keeps the encoding found beside the parsed text, so that a write can give the file back in the
// same one.
struct TLoadedIni {
  TTextEncoding Encoding = TTextEncoding::Bytes;
  TIniText Ini;
};

// Only a missing file gives the template. One that exists but cannot be read raises in
// ReadWholeFile, and so a write stops before it can replace the user's settings.
TLoadedIni LoadIni(const std::string& Path) {
  std::string content;
  // A file Kiwo makes starts with the template: every key, commented out.
  if (!ReadWholeFile(Path, content)) return {TTextEncoding::Bytes, TIniText::Parse(SettingsTemplate())};
  TDecodedText decoded = DecodeText(content);
  return {decoded.Encoding, TIniText::Parse(decoded.Text)};
}
}  // namespace

std::string PortableIniPath() { return ExeFolder() + "kiwo.ini"; }

bool IsPortable() { return !ConfigPath.empty() || FileExists(PortableIniPath()); }

TKiwoSettings::TKiwoSettings(const std::string& AppTitle) : IniPath(DecideIniPath(AppTitle)) {}

std::string TKiwoSettings::ReadValue(const std::string& Key, const std::string& Default) {
  // The default stands in for an absent key only; a key with nothing after the equals sign gives
  // an empty string.
  return LoadIni(IniPath).Ini.Read(SectionName, Key).value_or(Default);
}

void TKiwoSettings::WriteValue(const std::string& Key, const std::string& Value) {
  WriteValues({{Key.c_str(), Value, true}});
}

// All values go into the file with a single write, so it never holds just some of them.
void TKiwoSettings::WriteValues(const std::vector<TKeyValue>& Values) {
  TLoadedIni loaded = LoadIni(IniPath);
  for (const TKeyValue& v : Values) {
    // An empty value has three outcomes: the key is erased, it is written as an empty line, or, if
    // neither flag is set, it only blanks a key that is already there.
    if (v.EraseWhenEmpty && v.Value.empty()) {
      loaded.Ini.Erase(SectionName, v.Key);
      continue;
    }
    if (v.AddWhenEmpty || !v.Value.empty() || loaded.Ini.Read(SectionName, v.Key))
      loaded.Ini.Write(SectionName, v.Key, v.Value);
  }
  std::string folder = ExtractFilePath(IniPath);
  if (!folder.empty() && !ForceDirectories(folder)) {
    // Taken before any text is built, since that work may change the system's last error.
    unsigned long code = LastSystemError();
    std::string reason = SystemErrorText(code);
    throw EKiwoFileError(folder, reason,
                         "Could not create directory \"" + folder + "\": " + reason);
  }
  std::string bytes = EncodeText(loaded.Ini.Serialize(), loaded.Encoding);
  WriteFileAtomic(IniPath, bytes);
  // Set only after the write has succeeded; if it throws, the bytes of the write before remain.
  FLastWritten = std::move(bytes);
}

void TKiwoSettings::WriteSetting(const std::string& Key, const std::string& Value) { WriteValue(Key, Value); }

void TKiwoSettings::WriteSettings(const std::vector<std::pair<std::string, std::string>>& Values) {
  std::vector<TKeyValue> values;
  for (const auto& [key, value] : Values) values.push_back({key.c_str(), value, true});
  WriteValues(values);
}

// A missing file gives no bytes here, not the template that LoadIni would supply.
void TKiwoSettings::ReadCurrent(std::string& Bytes) const {
  if (!ReadWholeFile(IniPath, Bytes)) Bytes.clear();
}

TSettingsText::TSettingsText(const std::string& Bytes) {
  TDecodedText decoded = DecodeText(Bytes);
  FIni = TIniText::Parse(decoded.Text);
  // The text counts as parsed only without null characters and without stray lines in any [kiwo]
  // section.
  FParses = decoded.Text.find('\0') == std::string::npos && !FIni.HasStrayLines(SectionName);
  // Found again line by line, as the parser tells lines apart, for its
  // number: the user is told which line to mend.
  bool inKiwo = false;
  int number = 0;
  std::vector<std::string> keys;
  // Stops as soon as both a stray line and a repeated key have been found, as only the first of
  // each is kept.
  for (std::size_t pos = 0; pos < decoded.Text.size() && (FStrayLine == 0 || FTwiceLine == 0);) {
    std::size_t end = decoded.Text.find('\n', pos);
    if (end == std::string::npos) end = decoded.Text.size();
    std::string line = TrimBlanks(SubText(std::string_view(decoded.Text), pos, end - pos));
    pos = end + 1;
    // Counted before any line is skipped, so blank lines and comments count too and the number
    // fits what an editor shows.
    ++number;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      inKiwo = SameTextAscii(SubText(line, 1, line.size() - 2), SectionName);
      continue;
    }
    std::size_t equals = line.find('=');
    if (inKiwo && equals == std::string::npos && FStrayLine == 0) {
      FStrayLine = number;
      FStrayText = line;
    }
    if (!inKiwo || equals == std::string::npos) continue;
    // A key set again further down: read as Windows' own profile functions
    // read it, the first line counts.
    std::string key = TrimBlanks(SubText(std::string_view(line), 0, equals));
    bool seen = false;
    // The names gathered are not cleared at a header, so a key in a second [kiwo] section counts
    // as repeated too.
    for (const std::string& k : keys) seen = seen || SameTextAscii(k, key);
    if (seen && FTwiceLine == 0) {
      FTwiceLine = number;
      FTwiceText = line;
    }
    if (!seen) keys.push_back(std::move(key));
  }
}

// Trims after Read has taken the quotes off, so blanks inside the quotes go as well.
std::string TSettingsText::Trimmed(const std::string& Key, const std::string& Default) const {
  return TrimBlanks(FIni.Read(SectionName, Key).value_or(Default));
}

// Nothing but "1" turns a flag on; "true" or "yes" leaves it off, as does an absent key.
bool TSettingsText::Flag(const std::string& Key) const { return Trimmed(Key, "") == "1"; }

int TSettingsText::Percent(const std::string& Key) const {
  std::string text = Trimmed(Key, "");
  // Two digits at most keep the result from 1 to 99, with 0 for all else: "05" gives 5, while
  // "100" and "5%" give 0.
  if (text.size() > 2 || !AllDigits(text)) return 0;
  int value = static_cast<int>(DigitsValue(text));
  return value >= 1 ? value : 0;
}

TRecordsText TSettingsText::Records() const {
  auto value = [this](const char* Key) { return FIni.Read(SectionName, Key).value_or(""); };
  return {value("SavedPlanGuid"), value("SavedPlanKiwo"), value("SavedOverlayGuid"), value("SavedOverlayKiwo"),
          value("SavedLidAction")};
}

// A file without the key counts as a clean exit, so a first start is not taken for one after a
// crash.
bool TSettingsText::CleanExit() const { return FIni.Read(SectionName, "CleanExit").value_or("1") == "1"; }

// Reads the file once, so all answers from the result belong to the same state of it.
TSettingsText TKiwoSettings::Current() const {
  std::string bytes;
  ReadCurrent(bytes);
  return TSettingsText(bytes);
}

std::string TKiwoSettings::ReadSavedPlanGuid() { return ReadValue("SavedPlanGuid", ""); }

void TKiwoSettings::WriteSavedPlanGuid(const std::string& Value) {
  WriteValue("SavedPlanGuid", Value);
}

// An empty record blanks its line if there is one and adds none. The two values of Kiwo's are
// erased when empty. Sending them with CleanExit in one write keeps them in step with each other.
void TKiwoSettings::WriteRecords(const TRecordsText& Records, std::optional<bool> CleanExit) {
  // Kiwo's values stand only beside a record; CleanExit is written only
  // when it is given.
  std::vector<TKeyValue> values = {{"SavedPlanGuid", Records.Plan, false},
                                   {"SavedPlanKiwo", Records.PlanKiwo, false, true},
                                   {"SavedOverlayGuid", Records.Overlay, false},
                                   {"SavedOverlayKiwo", Records.OverlayKiwo, false, true},
                                   {"SavedLidAction", Records.Lid, false}};
  std::string clean = CleanExit && *CleanExit ? "1" : "0";
  if (CleanExit) values.push_back({"CleanExit", clean, true});
  WriteValues(values);
}

std::string TKiwoSettings::ReadProgramHolds() { return TrimBlanks(ReadValue("ProgramHolds", "")); }

// An empty text removes the line instead of leaving an empty one.
void TKiwoSettings::WriteProgramHolds(const std::string& Text) {
  WriteValues({{"ProgramHolds", Text, false, true}});
}

bool TKiwoSettings::ReadCleanExit() { return ReadValue("CleanExit", "1") == "1"; }

void TKiwoSettings::WriteCleanExit(bool Value) { WriteValue("CleanExit", Value ? "1" : "0"); }

// Finds the key "Language" as well, since TIniText compares key names without regard to ASCII
// case.
std::string TKiwoSettings::ReadLanguage() { return TrimBlanks(ReadValue("language", "")); }

std::string TKiwoSettings::ReadTrimmed(const std::string& Key, const std::string& Default) {
  return TrimBlanks(ReadValue(Key, Default));
}

