// The tray's Options: the settings a click switches, the settings file
// opened in the user's editor, and a saved file taking effect while Kiwo
// runs.
#include "tray/UMainOptions.h"

#include <algorithm>

#include "common/UFirstError.h"
#include "common/UText.h"
#include "gui/UGuiBackend.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "tray/UTimerEnd.h"
#include "tray/UTriggers.h"
#include "settings/UTextEncoding.h"

namespace {
// Tells the view the settings were read when it goes, whatever raised
// meanwhile: the Settings window shows the file as it stands.
struct TTellSettingsRead {
  ITrayView& View;
  ~TTellSettingsRead() { View.SettingsRead(); }
};
}  // namespace

TUserSettings UserSettingsFrom(const TSettingsText& Text) {
  TUserSettings user;
  user.Language = Text.Trimmed("language", "");
  for (const THotkey& hotkey : HotkeyTable)
    user.Hotkeys[static_cast<std::size_t>(hotkey.Id - 1)] = Text.Trimmed(hotkey.IniKey, hotkey.Default);
  user.ScreenOffWhenLocked = Text.Flag("ScreenOffWhenLocked");
  user.StopBelowBattery = Text.Percent("StopBelowBattery");
  user.LidClosedStaysAwake = Text.Flag("LidClosedStaysAwake");
  std::string presets = Text.Trimmed("TimerPresets", "");
  if (std::optional<std::vector<int>> minutes = ParseDurations(presets); minutes && !presets.empty())
    user.TimerPresets = *minutes;
  std::int32_t remind = 0;
  if (TextToInt(Text.Trimmed("RemindBeforeEnd", ""), remind) && remind >= 1 && remind <= 120)
    user.RemindBeforeEnd = remind;
  return user;
}

TSettingsText TMainOptions::WithPolicies(const std::string& Bytes) const {
  TSettingsText text(Bytes);
  for (const TPolicy& policy : FPolicies.InForce) text.Impose(policy.Key, policy.Value);
  return text;
}

bool TMainOptions::Load() {
  FPolicies = ReadPolicies(FPorts.Policies);
  FSettings.ReadCurrent(FSeenSettings);
  TSettingsText text = WithPolicies(FSeenSettings);
  FUser = UserSettingsFrom(text);
  FTriggersOnFile = TriggerSettingsFrom(text);
  if (FUser.StopBelowBattery > 0) FBatteryThreshold = FUser.StopBelowBattery;
  FArbiter.SetBatteryThreshold(FUser.StopBelowBattery);
  FArbiter.SetModePolicy(FPolicies.AllowedModes(), FPolicies.PlanModesDisabled(), FPolicies.MaxHoldMinutes());
  return TrimBlanks(FSeenSettings).empty();
}

void TMainOptions::StartWatching() {
  ReportIgnored();
  ReportTwice(TSettingsText(FSeenSettings));
  if (FUser.ScreenOffWhenLocked) WatchSessionLock();
  if (FUser.StopBelowBattery > 0) FForm.Backend().WatchPowerStatus(FForm);
  FArbiter.SetLidClosedStaysAwake(FUser.LidClosedStaysAwake);
}

void TMainOptions::ScreenOffClick() {
  // Greyed in the menu: the organization decides.
  if (SetByPolicy("ScreenOffWhenLocked")) return;
  bool on = !FUser.ScreenOffWhenLocked;
  WriteClick("ScreenOffWhenLocked", on ? "1" : "0");
  ApplyScreenOffWhenLocked(on);
}

void TMainOptions::StopBelowBatteryClick() {
  if (SetByPolicy("StopBelowBattery")) return;
  // Off is written as 0, which keeps the line where the user finds it; the
  // threshold the item offers stays for this run.
  int percent = FUser.StopBelowBattery > 0 ? 0 : FBatteryThreshold;
  WriteClick("StopBelowBattery", std::to_string(percent));
  ApplyStopBelowBattery(percent);
}

void TMainOptions::LidClosedClick() {
  if (SetByPolicy("LidClosedStaysAwake")) return;
  bool on = !FUser.LidClosedStaysAwake;
  WriteClick("LidClosedStaysAwake", on ? "1" : "0");
  ApplyLidClosedStaysAwake(on);
}

void TMainOptions::WriteClick(const char* Key, const std::string& Value) {
  FSettings.WriteSetting(Key, Value);
  // What Kiwo last read is the file as the click left it: a save that puts
  // the old value back (an editor's copy from before) is then a change, and
  // the triggers' baseline follows the click too.
  try {
    FSettings.ReadCurrent(FSeenSettings);
  } catch (const EKiwoFileError&) {
    return;
  }
  FTriggersOnFile = TriggerSettingsFrom(WithPolicies(FSeenSettings));
  FView.SettingsRead();
}

void TMainOptions::ToggleAwakeWhileRunning(const std::string& Program) {
  // Greyed in the menu: the organization's list stands.
  if (SetByPolicy(AwakeWhileRunningKey)) return;
  TTriggerSettings next = FTriggers.InForce();
  next.NotUnderstood.clear();
  std::vector<std::string>& list = next.AwakeWhileRunning;
  auto found =
      std::find_if(list.begin(), list.end(), [&](const std::string& n) { return SameFileNameText(n, Program); });
  if (found != list.end())
    list.erase(found);
  else
    list.push_back(Program);
  // Written first: a file that cannot be written changes nothing.
  WriteClick(AwakeWhileRunningKey, JoinNames(list));
  FTriggers.Configure(next);
}

void TMainOptions::ToggleTriggerFlag(const std::string& Key) {
  if (SetByPolicy(Key.c_str())) return;
  TTriggerSettings next = FTriggers.InForce();
  next.NotUnderstood.clear();
  bool& flag = Key == "TriggersOnlyOnMains" ? next.OnlyOnMains : next.ScreenOnWhileFullScreen;
  flag = !flag;
  WriteClick(Key.c_str(), flag ? "1" : "0");
  FTriggers.Configure(next);
}

void TMainOptions::EditSettingsClick() {
  TKiwoSettings& settings = FSettings;
  // A file Kiwo never had to write yet: made from the template, which
  // lists every key with its default.
  if (!FileExists(settings.IniPath)) {
    WriteFileAtomic(settings.IniPath, SettingsTemplate());
    settings.ReadCurrent(FSeenSettings);
  } else {
    // A file the user made (an empty kiwo.ini for a portable copy) names
    // no key yet: the list is added once, under [kiwo], in the file's own
    // encoding, the user's lines untouched.
    std::string bytes;
    settings.ReadCurrent(bytes);
    TDecodedText decoded = DecodeText(bytes);
    std::string listed = WithKeyList(decoded.Text);
    if (listed != decoded.Text) {
      WriteFileAtomic(settings.IniPath, EncodeText(listed, decoded.Encoding));
      settings.ReadCurrent(FSeenSettings);
    }
  }
  FForm.Backend().EditFile(settings.IniPath);
}

void TMainOptions::WatchSessionLock() {
  FLockWatchPending = !FForm.Backend().WatchSessionLock(FForm);
  FView.UpdateTicker();
}

void TMainOptions::ApplyScreenOffWhenLocked(bool On) {
  if (On != FUser.ScreenOffWhenLocked) {
    FUser.ScreenOffWhenLocked = On;
    if (On) {
      WatchSessionLock();
    } else {
      FForm.Backend().UnwatchSessionLock(FForm);
      FLockWatchPending = false;
      FView.UpdateTicker();
      // Switched off while locked: the display is held again at once, and
      // the tray says what Windows let Kiwo hold.
      FArbiter.LetDisplaySleep(false);
    }
  }
  FView.OptionsChanged();
}

void TMainOptions::ApplyStopBelowBattery(int Percent) {
  if (Percent > 0) FBatteryThreshold = Percent;
  if (Percent != FUser.StopBelowBattery) {
    FUser.StopBelowBattery = Percent;
    FArbiter.SetBatteryThreshold(Percent);
    if (Percent > 0)
      FForm.Backend().WatchPowerStatus(FForm);
    else
      FForm.Backend().UnwatchPowerStatus(FForm);
  }
  FView.OptionsChanged();
  // Already below the threshold on battery: the rule holds from now; a
  // threshold lifted lets the triggers hold again at once.
  FArbiter.StopIfBatteryTooLow();
  FTriggers.Evaluate(false);
}

void TMainOptions::ApplyLidClosedStaysAwake(bool On) {
  FUser.LidClosedStaysAwake = On;
  FView.OptionsChanged();
  bool ok = FArbiter.SetLidClosedStaysAwake(On);
  // The mode stays as it is either way; the tray follows what is held.
  FArbiter.Look();
  if (!ok) FView.ShowLidRefused();
}

void TMainOptions::FolderChanged() {
  // An editor saves in steps (a truncate and a write, or a temporary and a
  // rename): the file is read once it has been left alone for a second,
  // each change putting that off again.
  FReloadPending = true;
  FReloadDue = FPorts.Clock.GetTickCount64() + SettleMilliseconds;
  FView.UpdateTicker();
}

void TMainOptions::Tick() {
  if (FLockWatchPending) WatchSessionLock();
  if (FReloadPending && FPorts.Clock.GetTickCount64() >= FReloadDue) {
    FReloadPending = false;
    FView.UpdateTicker();
    Reload();
  }
}

void TMainOptions::Reload() {
  TKiwoSettings& settings = FSettings;
  const IPowerBackend& backend = FArbiter.Backend();
  std::string bytes;
  bool readable = true;
  try {
    settings.ReadCurrent(bytes);
  } catch (const EKiwoFileError&) {
    readable = false;
  }
  TSettingsText text(bytes);
  // A file emptied or deleted (an editor caught between its truncate and
  // its write) is no choice of settings: what is in force stays.
  bool blank = TrimBlanks(bytes).empty();
  // Kiwo's own keys mirror what it holds: a save from outside (an editor's
  // stale copy, a file deleted or emptied) never makes Kiwo forget a
  // record, nor makes a record of the past look like one to act on.
  // A file caught half-saved is left to the editor that is saving it; one
  // that has settled with a line that is no setting (a typo the user left)
  // is the user's, and still gets Kiwo's records back: a kill before the
  // typo is mended must not lose the plan Kiwo owes.
  bool mirrors = text.Records() == backend.Records() && text.CleanExit() == FArbiter.CleanExitOnFile() &&
                 text.Trimmed("ProgramHolds", "") == FArbiter.ProgramHoldsOnRecord();
  bool restored = false;
  if (readable && (text.Parses() || blank || text.StrayLine() > 0) && !mirrors) {
    try {
      FArbiter.WriteRecords();
      settings.ReadCurrent(bytes);
      text = TSettingsText(bytes);
      restored = true;
    } catch (const EKiwoFileError&) {
      // Tried again at the next save, tick or exit.
    }
  }
  bool seen = readable && bytes == FSeenSettings;
  if (readable) FSeenSettings = bytes;
  if (seen) return;
  if (!readable || !text.Parses() || blank) {
    // Kiwo's own write keeps the user's lines as they stand; it is never a
    // new fault of the user's.
    // (The records just put back into the user's save leave the user's
    // line as it was: that one is still named.)
    if (readable && !restored && bytes == settings.LastWritten()) return;
    // A line that is no setting is named, with its number: the file was
    // read, and the user knows where to look.
    if (readable && !blank && text.StrayLine() > 0) {
      std::string shown = SubText(text.StrayText(), 0, 40);
      FView.ShowBalloon(FormatOne(GetString(skSettingsLine), std::to_string(text.StrayLine()) + " (\"" + shown + "\")"));
    } else {
      FView.ShowBalloon(FormatOne(GetString(skSettingsUnreadable), settings.IniPath));
    }
    return;
  }
  TTellSettingsRead tell{FView};
  ReportTwice(text);
  Apply(WithPolicies(bytes));
}

void TMainOptions::ReportTwice(const TSettingsText& Text) {
  std::string line = Text.TwiceLine() > 0 ? std::to_string(Text.TwiceLine()) + " (\"" + SubText(Text.TwiceText(), 0, 40) + "\")" : "";
  if (line == FReportedTwice) return;
  FReportedTwice = line;
  if (!line.empty()) FView.ShowBalloon(FormatOne(GetString(skKeyTwice), line));
}

void TMainOptions::Apply(const TSettingsText& Text) {
  // Each part whatever the one before it raised: a part skipped would stay
  // skipped for good, as the same text is never applied again.
  std::exception_ptr error;
  TTriggerSettings triggers = TriggerSettingsFrom(Text);
  if (!(triggers == FTriggersOnFile)) {
    FTriggersOnFile = triggers;
    KeepingTheFirstError(error, [&] { FTriggers.Configure(triggers); });
  }
  TUserSettings next = UserSettingsFrom(Text);
  if (next.Language != FUser.Language) {
    FUser.Language = next.Language;
    SetLanguage(next.Language);
    // A trigger's hold is named by its condition in the language in force:
    // looked at again, it is named anew.
    KeepingTheFirstError(error, [&] { FTriggers.Evaluate(false); });
    KeepingTheFirstError(error, [&] { FView.CaptionsChanged(); });
  }
  if (next.TimerPresets != FUser.TimerPresets || next.RemindBeforeEnd != FUser.RemindBeforeEnd) {
    FUser.TimerPresets = next.TimerPresets;
    FUser.RemindBeforeEnd = next.RemindBeforeEnd;
    KeepingTheFirstError(error, [&] { FView.CaptionsChanged(); });
  }
  if (next.Hotkeys != FUser.Hotkeys) {
    FUser.Hotkeys = next.Hotkeys;
    FView.HotkeysChanged();
  }
  if (next.ScreenOffWhenLocked != FUser.ScreenOffWhenLocked)
    KeepingTheFirstError(error, [&] { ApplyScreenOffWhenLocked(next.ScreenOffWhenLocked); });
  if (next.StopBelowBattery != FUser.StopBelowBattery)
    KeepingTheFirstError(error, [&] { ApplyStopBelowBattery(next.StopBelowBattery); });
  if (next.LidClosedStaysAwake != FUser.LidClosedStaysAwake)
    KeepingTheFirstError(error, [&] { ApplyLidClosedStaysAwake(next.LidClosedStaysAwake); });
  if (error) std::rethrow_exception(error);
}

void TMainOptions::PoliciesChanged() {
  TPolicies next = ReadPolicies(FPorts.Policies);
  if (next == FPolicies) return;
  FPolicies = std::move(next);
  ReportIgnored();
  // The plan modes first: nothing the file does, nor its failing, may keep
  // one the organization took away.
  FView.CaptionsChanged();
  FArbiter.SetModePolicy(FPolicies.AllowedModes(), FPolicies.PlanModesDisabled(), FPolicies.MaxHoldMinutes());
  // The file as it stands (a click since the last reload wrote it), with
  // the new policies over it: a policy taken away gives the user's own
  // value back. A file caught half-saved, emptied or unreadable leaves the
  // one last read.
  // An editor's save that has not settled yet may stand half-written: the
  // last reading (which every click since has moved) stands for it.
  std::string bytes = FSeenSettings;
  try {
    std::string now;
    if (!FReloadPending) FSettings.ReadCurrent(now);
    if (!FReloadPending && TSettingsText(now).Parses() && !TrimBlanks(now).empty()) bytes = std::move(now);
  } catch (const EKiwoFileError&) {
  }
  TTellSettingsRead tell{FView};
  Apply(WithPolicies(bytes));
}

void TMainOptions::ReportIgnored() {
  std::vector<std::string> fresh;
  for (const std::string& name : FPolicies.Ignored) {
    if (std::find(FReportedIgnored.begin(), FReportedIgnored.end(), name) != FReportedIgnored.end()) continue;
    FReportedIgnored.push_back(name);
    fresh.push_back(name);
  }
  // Named as the user knows the setting (its key, as the settings file and
  // the administrative template spell it), not by its registry path; the
  // machine's and the user's value of one setting are one name.
  std::vector<std::string> names;
  for (const std::string& path : fresh) {
    std::string name = SubText(path, path.rfind('\\') + 1);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (!names.empty()) FView.ShowBalloon(FormatOne(GetString(skPolicyIgnored), JoinNames(names)));
}
