/*
 * Turns the settings text and the policies into a sheet of fields, and the user's edits back into
 * key and value pairs to write. Open builds the baseline sheet and a copy for editing; Edited
 * changes that copy and marks the field; Pressed compares the two through SheetWrites, writes the
 * difference and has the options reloaded; Refresh rebuilds the baseline and lays the marked edits
 * over it. A field is known throughout by its index, which is also its row in SheetFieldDefs up to
 * the schedule, whose rows take the indexes from there on.
 */
#include "tray/USettingsWindow.h"

#include "common/UError.h"
#include "common/UText.h"
#include "gui/UGuiBackend.h"
#include "settings/USettings.h"
#include "strings/UStrings.h"
#include "tray/UMainOptions.h"
#include "tray/UTimerEnd.h"
#include "tray/UTriggers.h"

// A row's position here doubles as the index of its field on the sheet, and SheetWrites and
// SetNotes look up both with one number. So rows stay grouped by page in ascending order, and the
// Days row stays last, where ScheduleDef expects it.
const std::array<TSheetFieldDef, 20> SheetFieldDefs = {{
    {"Language", TFieldKind::Choice, skLanguage, 0},
    {"TriggerBalloons", TFieldKind::Check, skTriggerBalloons, 0},
    {"TimerPresets", TFieldKind::Text, skTimerPresets, 0},
    {StartWithWindowsField, TFieldKind::Check, skAutostart, 0},
    {"Hotkey.KeepScreenOn", TFieldKind::Hotkey, skKeepScreenOn, 1},
    {"Hotkey.KeepPcAwake", TFieldKind::Hotkey, skKeepPcAwake, 1},
    {"Hotkey.PowerSaver", TFieldKind::Hotkey, skPowerSaver, 1},
    {"Hotkey.HighPerf", TFieldKind::Hotkey, skHighPerf, 1},
    {"Hotkey.Cycle", TFieldKind::Hotkey, skNextMode, 1},
    {"Hotkey.Cycle2", TFieldKind::Hotkey, skNextModeAlso, 1},
    {"ScreenOffWhenLocked", TFieldKind::Check, skScreenOffWhenLocked, 2},
    {"StopBelowBattery", TFieldKind::Percent, skStopBelowBattery, 2, 99, "20"},
    {"LidClosedStaysAwake", TFieldKind::Check, skLidClosedStaysAwake, 2},
    {"RemindBeforeEnd", TFieldKind::Percent, skRemindBefore, 2, 120, "5"},
    {AwakeWhileRunningKey, TFieldKind::Programs, skListAwake, 3},
    {ScreenOnWhileRunningKey, TFieldKind::Programs, skListScreen, 3},
    {ScreenOnWhileInFrontKey, TFieldKind::Programs, skListFront, 3},
    {ScreenOnWhileFullScreenKey, TFieldKind::Check, skScreenForFullScreen, 3},
    {"TriggersOnlyOnMains", TFieldKind::Check, skOnlyOnMains, 3},
    {AwakeScheduleKey, TFieldKind::Days, skSchedule, 3},
}};

namespace {
// With 20 rows this is 19, so a schedule at its minimum of three rows fills fields 19, 20 and 21.
constexpr std::size_t ScheduleDef = SheetFieldDefs.size() - 1;

const THotkey* HotkeyOfKey(const char* Key) {
  for (const THotkey& h : HotkeyTable) {
    // The string_view makes this compare characters; two bare char pointers would compare
    // addresses.
    if (std::string_view(h.IniKey) == Key) return &h;
  }
  return nullptr;
}

// The field's key, for each field in order: the schedule's rows all edit
// its one key.
const char* KeyOfField(std::size_t Index) {
  return Index < ScheduleDef ? SheetFieldDefs[Index].Key : SheetFieldDefs[ScheduleDef].Key;
}

// The value the file's text gives a field, spelt as the field holds it.
std::string FieldValue(const TSheetFieldDef& Def, const TSettingsText& Text) {
  switch (Def.Kind) {
    case TFieldKind::Check:
      return Text.Flag(Def.Key) ? "1" : "0";
    case TFieldKind::Percent: {
      // As the tray reads each: the battery as a percentage, the reminder
      // as a number of minutes.
      if (std::string_view(Def.Key) == "StopBelowBattery") return std::to_string(Text.Percent(Def.Key));
      std::int32_t n = 0;
      // Text that is no number, or one outside 1 to Most, shows as off: with Most at 120, a
      // reminder of 500 gives "0".
      return TextToInt(Text.Trimmed(Def.Key, ""), n) && n >= 1 && n <= Def.Most ? std::to_string(n) : "0";
    }
    case TFieldKind::Hotkey:
      if (const THotkey* h = HotkeyOfKey(Def.Key)) return Text.Trimmed(Def.Key, h->Default);
      return "";
    case TFieldKind::Programs: {
      std::string value = Text.Trimmed(Def.Key, "");
      std::optional<std::vector<std::string>> names = ParseProgramList(value);
      // A readable list is shown in the spelling SheetWrites would give it; an unreadable one is
      // shown as it stands, so the user can correct it.
      return names ? JoinNames(*names) : value;
    }
    case TFieldKind::Choice:
    case TFieldKind::Days:
    case TFieldKind::Text:
      return Text.Trimmed(Def.Key, "");
  }
  return "";
}

std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < Text.size()) {
    std::size_t space = Text.find(' ', start);
    if (space == std::string::npos) space = Text.size();
    // Two spaces in a row leave space equal to start, so no empty word is added.
    if (space > start) words.push_back(SubText(Text, start, space - start));
    start = space + 1;
  }
  return words;
}

// Bit 0 becomes the first character: Days of 31 gives "1111100", Monday to Friday.
std::string DaysText(std::uint8_t Days) {
  std::string text;
  for (int d = 0; d < 7; ++d) text += (Days & (1u << d)) != 0 ? '1' : '0';
  return text;
}
}  // namespace

// An unreadable schedule gives no rows, the same as an empty one. Ranges with equal hours share a
// row by joining their day bits: "Mon 09:00-17:00, Wed 09:00-17:00" becomes "1010000 09:00-17:00".
std::vector<std::string> ScheduleRows(const std::string& Schedule) {
  std::vector<std::string> rows;
  std::optional<std::vector<TScheduleRange>> ranges = ParseSchedule(Schedule);
  if (!ranges) return rows;
  std::vector<TScheduleRange> merged;
  for (const TScheduleRange& r : *ranges) {
    bool joined = false;
    for (TScheduleRange& m : merged) {
      // Both ends must match. The merged list never holds the same hours twice, so at most one
      // entry takes the range.
      if (m.Start == r.Start && m.End == r.End) {
        m.Days = static_cast<std::uint8_t>(m.Days | r.Days);
        joined = true;
      }
    }
    if (!joined) merged.push_back(r);
  }
  for (const TScheduleRange& m : merged) rows.push_back(DaysText(m.Days) + " " + ClockText(m.Start) + "-" + ClockText(m.End));
  return rows;
}

// Splits a row's ticked days into unbroken runs, since a range can name only neighbouring days:
// "1101100 09:00-17:00" becomes "Mon-Tue 09:00-17:00, Thu-Fri 09:00-17:00". When no row has a day
// ticked the result is an empty string, not nullopt, and SheetWrites then writes the key empty.
std::optional<std::string> ScheduleOfRows(const std::vector<std::string>& Rows, std::string* Refused) {
  std::string schedule;
  for (const std::string& row : Rows) {
    // The row's layout is fixed: seven day marks, one space at position 7, and the hours from
    // position 8.
    std::string days = SubText(row, 0, 7);
    std::string hours = row.size() > 8 ? TrimBlanks(SubText(std::string_view(row), 8)) : "";
    bool any = days.find('1') != std::string::npos;
    // A row with no day ticked is an empty row, whatever its hours say.
    if (!any) continue;
    // Each run of days one range, with the row's hours.
    std::string ranges;
    for (int d = 0; d < 7;) {
      // The length is tested before the character is read, because a short row yields fewer than
      // seven marks.
      if (days.size() <= static_cast<std::size_t>(d) || days[static_cast<std::size_t>(d)] != '1') {
        ++d;
        continue;
      }
      int last = d;
      while (last + 1 < 7 && static_cast<std::size_t>(last + 1) < days.size() &&
             days[static_cast<std::size_t>(last + 1)] == '1')
        ++last;
      std::string part = DayNames[d];
      if (last > d) part += std::string("-") + DayNames[last];
      ranges += (ranges.empty() ? "" : ", ") + part + " " + hours;
      d = last + 1;
    }
    // Parsed row by row, so a refusal can name the hours of the row at fault, or its days when the
    // hours were left blank.
    if (!ParseSchedule(ranges)) {
      if (Refused != nullptr) *Refused = hours.empty() ? ranges : hours;
      return std::nullopt;
    }
    schedule += (schedule.empty() ? "" : ", ") + ranges;
  }
  return schedule;
}

TSheet BuildSheet(const TSettingsText& File, const TPolicies& Policies, const std::vector<std::string>& Running,
                  bool StartsWithWindows) {
  TSheet sheet;
  sheet.Title = GetString(skSettingsTitle);
  for (TStrKey page : {skGeneral, skHotkeys, skOptions, skAutomatically}) sheet.Pages.push_back({GetString(page), {}});
  sheet.Buttons = {GetString(skOk), GetString(skApply), GetString(skCancel),
                   GetString(skAdd), GetString(skRemove), GetString(skClear)};
  std::string set = " " + GetString(skSetByOrganization);
  std::vector<std::string> days = Words(GetString(skWeekdays));
  // The backend gets exactly seven day names, whatever number of words the translated text holds.
  days.resize(7);
  for (const TSheetFieldDef& def : SheetFieldDefs) {
    const TPolicy* policy = Policies.Find(def.Key);
    TSheetField field;
    field.Kind = def.Kind;
    field.Label = GetString(def.Label);
    field.Locked = policy != nullptr;
    // The hotkey of a mode the organization does not offer can do nothing:
    // greyed as the menu's item is, saying why.
    if (def.Kind == TFieldKind::Hotkey)
      for (const THotkey& hotkey : HotkeyTable)
        if (hotkey.Action == THotkeyAction::ToggleMode && std::string_view(hotkey.IniKey) == def.Key &&
            !ModeAllowedBy(Policies.AllowedModes(), hotkey.Mode))
          field.Locked = true;
    // Added after both reasons for locking have been looked at, so a field locked by both carries
    // the words once.
    if (field.Locked) field.Label += set;
    if (policy != nullptr) {
      // The policy's value is laid over a copy, which leaves File as it was for the fields that
      // follow, and goes through the same FieldValue as the file's own.
      TSettingsText shown = File;
      shown.Impose(def.Key, policy->Value);
      field.Value = FieldValue(def, shown);
    } else {
      field.Value = FieldValue(def, File);
    }
    if (def.Kind == TFieldKind::Choice) {
      // The empty value stands for following Windows. Choices and ChoiceValues are filled in step,
      // since one position serves both.
      field.Choices.push_back(GetString(skWindowsLanguage));
      field.ChoiceValues.push_back("");
      for (std::size_t lang = 0; lang < LangCount; ++lang) {
        field.Choices.push_back(LangOwnNames[lang]);
        field.ChoiceValues.push_back(LangCodes[lang]);
      }
      // "German" or "deutsch" in the file is the same choice as "de".
      if (!field.Value.empty() && KnownLanguage(field.Value)) {
        // SetLanguage is borrowed here to resolve a name to its code, and it changes the global
        // language. Without putting the old one back, the remaining labels would be read in the
        // wrong language.
        TLang was = CurrentLang;
        SetLanguage(field.Value);
        field.Value = LangCodes[CurrentLang];
        CurrentLang = was;
      } else {
        // A language that is not known shows as the first choice. The baseline holds the same
        // empty value, so this alone causes no write.
        field.Value.clear();
      }
    }
    if (std::string_view(def.Key) == StartWithWindowsField) {
      // A check box does its work at once: no "..." after it.
      while (!field.Label.empty() && field.Label.back() == '.') field.Label.pop_back();
      // Replaces what FieldValue read above, because the state comes from the caller and not from
      // the settings text.
      field.Value = StartsWithWindows ? "1" : "0";
    }
    if (def.Kind == TFieldKind::Percent) {
      // The number the box offers while it is off: the file's, else the
      // table's.
      std::string kept = FieldValue(def, File);
      field.Choices.push_back(kept != "0" ? kept : def.Offered);
    }
    if (def.Kind == TFieldKind::Programs) field.Choices = Running;
    // An empty list offers the described durations: shown greyed in the box.
    if (def.Kind == TFieldKind::Text) field.Choices = {"30m, 1h, 2h, 4h, 8h"};
    if (def.Kind == TFieldKind::Days) {
      std::vector<std::string> rows = ScheduleRows(field.Value);
      // A schedule the file spells in a way Kiwo cannot read stays as it
      // is until the user changes a row.
      rows.resize(std::max(rows.size() + 1, MinScheduleRows), "0000000 09:00-17:00");
      field.Choices = days;
      std::string label = field.Label;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        // The same field is pushed once a row, so the rows share their lock and day names, and
        // only the first carries the label.
        field.Value = rows[i];
        field.Label = i == 0 ? label : "";
        sheet.Pages[def.Page].Fields.push_back(field);
      }
      // The rows are already on the page; falling through would add the last one twice.
      continue;
    }
    sheet.Pages[def.Page].Fields.push_back(field);
  }
  return sheet;
}

std::optional<std::vector<std::pair<std::string, std::string>>> SheetWrites(const TSheet& Shown, const TSheet& Edited,
                                                                           std::string& Refused) {
  std::vector<std::pair<std::string, std::string>> writes;
  TSheet shown = Shown;
  TSheet edited = Edited;
  std::size_t count = edited.FieldCount();
  bool scheduleChanged = false;
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < count; ++i) {
    const TSheetField& now = *edited.Field(i);
    const TSheetField* was = shown.Field(i);
    bool changed = was == nullptr || was->Value != now.Value;
    if (i >= ScheduleDef) {
      // Rows are gathered even when unchanged, since they all make up one key: a schedule rebuilt
      // from the edited row alone would lose the others.
      rows.push_back(now.Value);
      scheduleChanged = scheduleChanged || (changed && !now.Locked);
      continue;
    }
    // A locked field shows the policy's value, which must not end up in the user's file.
    if (!changed || now.Locked) continue;
    std::string value = TrimBlanks(now.Value);
    const char* key = KeyOfField(i);
    switch (now.Kind) {
      case TFieldKind::Percent: {
        std::int32_t n = 0;
        // Zero is let through as off, so the range is 0 to Most: 99 for the battery, 120 for the
        // reminder.
        if (!TextToInt(value, n) || n < 0 || n > SheetFieldDefs[i].Most) {
          Refused = value;
          return std::nullopt;
        }
        value = std::to_string(n);
        break;
      }
      case TFieldKind::Hotkey: {
        std::uint32_t modifiers = 0, vk = 0;
        // An empty box is accepted and written as an empty value, which leaves the action without
        // a combination.
        if (!value.empty() && (!ParseHotkey(value, modifiers, vk) || ReservedHotkey(modifiers, vk))) {
          Refused = value;
          return std::nullopt;
        }
        break;
      }
      case TFieldKind::Programs: {
        std::optional<std::vector<std::string>> names = ParseProgramList(value);
        if (!names) {
          Refused = value;
          return std::nullopt;
        }
        value = JoinNames(*names);
        break;
      }
      case TFieldKind::Text:
        // The one line of text: the Timer sub-menu's durations.
        if (!ParseDurations(value)) {
          Refused = value;
          return std::nullopt;
        }
        break;
      case TFieldKind::Check:
      case TFieldKind::Choice:
      case TFieldKind::Days:
        break;
    }
    writes.emplace_back(key, value);
  }
  if (scheduleChanged) {
    std::optional<std::string> schedule = ScheduleOfRows(rows, &Refused);
    if (!schedule) return std::nullopt;
    writes.emplace_back(SheetFieldDefs[ScheduleDef].Key, *schedule);
  }
  return writes;
}

// The tests run from cheap to costly, and the order matters: Kiwo's own hotkeys are looked up
// before Probe, because Windows refuses to register a combination that is already taken, even by
// the asking program, and Probe would call it held.
std::string HotkeyNote(const std::string& Text, const std::array<std::string, HotkeyCount>& InForce,
                       const std::array<bool, HotkeyCount>& Works,
                       TFunctionRef<bool(std::uint32_t, std::uint32_t)> Probe) {
  if (TrimBlanks(Text).empty()) return "";
  std::uint32_t modifiers = 0, key = 0;
  if (!ParseHotkey(Text, modifiers, key)) return GetString(skHotkeyUnusable);
  if (ReservedHotkey(modifiers, key)) return GetString(skHotkeyReserved);
  // One Kiwo holds now, under whichever of its six ids, works.
  for (std::size_t i = 0; i < InForce.size(); ++i) {
    std::uint32_t m = 0, k = 0;
    // Compares the parsed keys rather than the text, so two spellings of one combination match.
    if (ParseHotkey(InForce[i], m, k) && m == modifiers && k == key)
      return GetString(Works[i] ? skHotkeyWorks : skHotkeyHeld);
  }
  return GetString(Probe(modifiers, key) ? skHotkeyWorks : skHotkeyHeld);
}

void TSettingsWindow::Open() {
  // Opening it again keeps the edits made so far; the sheet is not rebuilt.
  if (FOpen) {
    Show(true);
    return;
  }
  FOpen = true;
  FOutsideSave = false;
  FRefused.clear();
  FBaseline = BuildSheet(TSettingsText(FOptions.FileOnRecord()), FOptions.Policies(), FPorts.Processes.RunningPrograms(),
                         StartsWithWindows && StartsWithWindows());
  FEdited = FBaseline;
  // One mark a field, schedule rows included. Edited and Refresh index it by field, so its size
  // must follow the sheet's field count.
  FChanged.assign(FEdited.FieldCount(), 0);
  Show(true);
}

void TSettingsWindow::Refresh() {
  if (!FOpen) return;
  TSheet fresh = BuildSheet(TSettingsText(FOptions.FileOnRecord()), FOptions.Policies(), FPorts.Processes.RunningPrograms(),
                            StartsWithWindows && StartsWithWindows());
  // Edits are carried over by index, which holds only while the field count is the same. A
  // schedule growing from two ranges to three goes from three rows to four, and the fresh sheet is
  // then shown without them.
  bool sameShape = fresh.FieldCount() == FEdited.FieldCount();
  bool anyChanged = false;
  for (std::size_t i = 0; i < FChanged.size(); ++i) anyChanged = anyChanged || FChanged[i] != 0;
  TSheet edited = fresh;
  for (std::size_t i = 0; sameShape && i < FChanged.size(); ++i) {
    TSheetField* field = edited.Field(i);
    // A field the organization took over shows the organization's value.
    if (FChanged[i] && !field->Locked) field->Value = FEdited.Field(i)->Value;
  }
  if (!sameShape) FChanged.assign(fresh.FieldCount(), 0);
  // The file moved under the user's own changes: named, never written over.
  if (anyChanged && !(fresh == FBaseline)) FOutsideSave = true;
  FBaseline = std::move(fresh);
  FEdited = std::move(edited);
  Show(false);
}

void TSettingsWindow::Edited(std::size_t Index, const std::string& Value) {
  TSheetField* field = FEdited.Field(Index);
  if (!FOpen || field == nullptr || field->Locked) return;
  // The box reports a pressed combination as "#modifiers:key" in numbers: "#3:75" gives modifiers
  // 3 and key 75.
  if (field->Kind == TFieldKind::Hotkey && !Value.empty() && Value[0] == '#') {
    // A combination pressed in the box, named as the file spells it; one
    // the file has no name for (an arrow, Enter…) leaves the box as it was.
    std::size_t colon = Value.find(':');
    std::int32_t modifiers = 0, key = 0;
    std::string text;
    if (colon != std::string::npos && TextToInt(SubText(std::string_view(Value), 1, colon - 1), modifiers) &&
        TextToInt(SubText(std::string_view(Value), colon + 1), key))
      text = HotkeyText(static_cast<std::uint32_t>(modifiers), static_cast<std::uint32_t>(key));
    if (text.empty()) {
      // Sends the sheet again with the field's old value, so the box drops what was pressed.
      Show(false);
      return;
    }
    // Passes through once more as ordinary text, so the mark, the notice and the display are
    // handled in one place.
    Edited(Index, text);
    return;
  }
  field->Value = Value;
  // Compared with the baseline rather than simply set, so typing the old value back clears the
  // mark.
  FChanged[Index] = FBaseline.Field(Index)->Value != Value;
  FRefused.clear();
  Show(false);
}

void TSettingsWindow::Pressed(TSheetButton Button) {
  if (!FOpen) return;
  if (Button == TSheetButton::Cancel) {
    Close();
    return;
  }
  std::string refused;
  std::optional<std::vector<std::pair<std::string, std::string>>> writes = SheetWrites(FBaseline, FEdited, refused);
  // One value that cannot be used stops the whole save; the edits stay and the notice names it.
  if (!writes) {
    FRefused = FormatOne(GetString(skCannotUse), "\"" + refused + "\"");
    Show(false);
    return;
  }
  // Start with Windows is no key of the file: changed as the menu's item
  // changes it.
  bool startup = false;
  std::erase_if(*writes, [&](const std::pair<std::string, std::string>& w) {
    bool is = w.first == StartWithWindowsField;
    startup = startup || is;
    return is;
  });
  // The call takes no value: it flips the present state, so it is made only when the box differs
  // from the baseline.
  if (startup && ChangeStartWithWindows) ChangeStartWithWindows();
  if (!writes->empty()) {
    // Written first: a file that cannot be written raises, and the window
    // stays with the user's changes.
    FSettings.WriteSettings(*writes);
    FOutsideSave = false;
    // Taken as a save is taken; the window is shown anew from it.
    FOptions.Reload();
  }
  // With the marks gone, the Refresh below takes each value from the fresh sheet instead of
  // carrying edits over.
  FChanged.assign(FChanged.size(), 0);
  if (Button == TSheetButton::Ok) {
    Close();
    return;
  }
  Refresh();
}

void TSettingsWindow::Close() {
  if (!FOpen) return;
  // Cleared before the backend is told, so any Edited, Pressed or Refresh arriving from then on
  // returns at once.
  FOpen = false;
  FForm.Backend().SheetClose();
}

// Runs at each Show, so the notes follow the text in the boxes before it is saved.
void TSettingsWindow::SetNotes() {
  const TUserSettings& inForce = FOptions.InForce();
  auto probe = [this](std::uint32_t Modifiers, std::uint32_t Key) {
    // A spare id on the tray's window: registered for a moment and let go.
    constexpr int ProbeId = 0x7F00;
    bool free = FPorts.Hotkeys.RegisterHotKey(FForm.Handle(), ProbeId, Modifiers | MOD_NOREPEAT_FLAG, Key);
    // Let go at once; otherwise the spare id would keep the combination from other programs and
    // from Kiwo's own later registration.
    if (free) FPorts.Hotkeys.UnregisterHotKey(FForm.Handle(), ProbeId);
    return free;
  };
  for (std::size_t i = 0; i < ScheduleDef; ++i) {
    if (SheetFieldDefs[i].Kind != TFieldKind::Hotkey) continue;
    TSheetField* field = FEdited.Field(i);
    field->Note = HotkeyNote(field->Value, inForce.Hotkeys, FWorks, probe);
  }
}

void TSettingsWindow::Show(bool Front) {
  SetNotes();
  bool anyChanged = false;
  for (char c : FChanged) anyChanged = anyChanged || c != 0;
  FEdited.Changed = anyChanged;
  // A refused value goes before the word about an outside save, which shows again once the next
  // edit clears FRefused.
  FEdited.Notice = !FRefused.empty() ? FRefused : FOutsideSave ? GetString(skFileChanged) : "";
  FForm.Backend().SheetShow(FForm, FEdited, Front);
}
