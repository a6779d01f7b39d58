// The tray controller's Options: the settings a click switches, the settings
// file opened in the user's editor, and a saved file taking effect while
// Kiwo runs.
#include "common/UText.h"
#include "gui/UGuiBackend.h"
#include "hotkeys/UHotkeys.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "settings/UTextEncoding.h"
#include "tray/UMain.h"

TUserSettings UserSettingsFrom(const TSettingsText& Text) {
  TUserSettings user;
  user.Language = Text.Trimmed("language", "");
  for (const THotkey& hotkey : HotkeyTable)
    user.Hotkeys[static_cast<std::size_t>(hotkey.Id - 1)] = Text.Trimmed(hotkey.IniKey, hotkey.Default);
  user.ScreenOffWhenLocked = Text.Flag("ScreenOffWhenLocked");
  user.StopBelowBattery = Text.Percent("StopBelowBattery");
  user.LidClosedStaysAwake = Text.Flag("LidClosedStaysAwake");
  return user;
}

// Each item writes first: a file that cannot be written raises (the one
// box), and then nothing changes and the mark stays what is in force.
void TKiwoMain::ScreenOffClick(TObject*) {
  bool on = !FUser.ScreenOffWhenLocked;
  FSettings->WriteSetting("ScreenOffWhenLocked", on ? "1" : "0");
  ApplyScreenOffWhenLocked(on);
}

void TKiwoMain::StopBelowBatteryClick(TObject*) {
  // Off is written as 0, which keeps the line where the user finds it; the
  // threshold the item offers stays for this run.
  int percent = FUser.StopBelowBattery > 0 ? 0 : FBatteryThreshold;
  FSettings->WriteSetting("StopBelowBattery", std::to_string(percent));
  ApplyStopBelowBattery(percent);
}

void TKiwoMain::LidClosedClick(TObject*) {
  bool on = !FUser.LidClosedStaysAwake;
  FSettings->WriteSetting("LidClosedStaysAwake", on ? "1" : "0");
  ApplyLidClosedStaysAwake(on);
}

void TKiwoMain::EditSettingsClick(TObject*) {
  // A file Kiwo never had to write yet: made from the template, which
  // lists every key with its default.
  if (!FileExists(FSettings->IniPath)) {
    WriteFileAtomic(FSettings->IniPath, SettingsTemplate);
    FSettings->ReadCurrent(FSeenSettings);
  } else {
    // A file the user made (an empty kiwo.ini for a portable copy) names
    // no key yet: the list is added once, under [kiwo], in the file's own
    // encoding, the user's lines untouched.
    std::string bytes;
    FSettings->ReadCurrent(bytes);
    TDecodedText decoded = DecodeText(bytes);
    std::string listed = WithKeyList(decoded.Text);
    if (listed != decoded.Text) {
      WriteFileAtomic(FSettings->IniPath, EncodeText(listed, decoded.Encoding));
      FSettings->ReadCurrent(FSeenSettings);
    }
  }
  Backend().EditFile(FSettings->IniPath);
}

void TKiwoMain::ApplyScreenOffWhenLocked(bool On) {
  if (On != FUser.ScreenOffWhenLocked) {
    FUser.ScreenOffWhenLocked = On;
    if (On) {
      WatchSessionLock();
    } else {
      Backend().UnwatchSessionLock(*this);
      FLockWatchPending = false;
      UpdateTicker();
      // Switched off while locked: the display is held again at once, and
      // the tray says what Windows let Kiwo hold.
      FBackend->LetDisplaySleep(false);
      ShowHeldMode();
    }
  }
  UpdateOptionItems();
}

void TKiwoMain::ApplyStopBelowBattery(int Percent) {
  if (Percent > 0) FBatteryThreshold = Percent;
  if (Percent != FUser.StopBelowBattery) {
    FUser.StopBelowBattery = Percent;
    if (Percent > 0)
      Backend().WatchPowerStatus(*this);
    else
      Backend().UnwatchPowerStatus(*this);
  }
  UpdateOptionItems();
  // Already below the threshold on battery: the rule holds from now.
  StopIfBatteryTooLow();
}

void TKiwoMain::ApplyLidClosedStaysAwake(bool On) {
  FUser.LidClosedStaysAwake = On;
  UpdateOptionItems();
  bool ok = FBackend->SetLidClosedStaysAwake(On);
  // The mode stays as it is either way; the tray follows what is held.
  ShowHeldMode();
  if (!ok) ShowLidRefused();
}

void TKiwoMain::FolderChanged() {
  // An editor saves in steps (a truncate and a write, or a temporary and a
  // rename): the file is read once it has been left alone for a second,
  // each change putting that off again.
  FReloadPending = true;
  FReloadDue = FPorts.Clock.GetTickCount64() + SettleMilliseconds;
  UpdateTicker();
}

void TKiwoMain::ReloadSettings() {
  std::string bytes;
  bool readable = true;
  try {
    FSettings->ReadCurrent(bytes);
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
  // A file caught half-saved is left to the editor that is saving it.
  bool mirrors = text.Records() == FBackend->Records() && text.CleanExit() == FCleanExitOnFile;
  if (readable && (text.Parses() || blank) && !mirrors) {
    try {
      FSettings->WriteRecords(FBackend->Records(), FCleanExitOnFile);
      FSettings->ReadCurrent(bytes);
      text = TSettingsText(bytes);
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
    if (readable && bytes == FSettings->LastWritten()) return;
    // A line that is no setting is named, with its number: the file was
    // read, and the user knows where to look.
    if (readable && !blank && text.StrayLine() > 0) {
      std::string shown = text.StrayText().substr(0, 40);
      ShowBalloon(FormatOne(GetString(skSettingsLine), std::to_string(text.StrayLine()) + " (\"" + shown + "\")"));
    } else {
      ShowBalloon(FormatOne(GetString(skSettingsUnreadable), FSettings->IniPath));
    }
    return;
  }
  TUserSettings next = UserSettingsFrom(text);
  if (next == FUser) return;
  if (next.Language != FUser.Language) {
    FUser.Language = next.Language;
    SetLanguage(next.Language);
    UpdateCaptions();
    UpdateTip();
  }
  if (next.Hotkeys != FUser.Hotkeys) {
    FUser.Hotkeys = next.Hotkeys;
    UnregisterHotkeys(FPorts.Hotkeys, Handle());
    RegisterHotkeysAndReport();
  }
  if (next.ScreenOffWhenLocked != FUser.ScreenOffWhenLocked) ApplyScreenOffWhenLocked(next.ScreenOffWhenLocked);
  if (next.StopBelowBattery != FUser.StopBelowBattery) ApplyStopBelowBattery(next.StopBelowBattery);
  if (next.LidClosedStaysAwake != FUser.LidClosedStaysAwake) ApplyLidClosedStaysAwake(next.LidClosedStaysAwake);
}
