// The tray's Options: the settings in force, the clicks that switch them,
// the settings file opened in the user's editor, and a saved file taking
// effect while Kiwo runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/UForms.h"
#include "hotkeys/UHotkeys.h"
#include "platform/UPorts.h"
#include "tray/UArbiter.h"
#include "tray/UMainTriggers.h"
#include "tray/UPolicies.h"
#include "tray/UTrayView.h"
#include "tray/UTriggers.h"

class TKiwoSettings;
class TSettingsText;

// What the user sets in the settings file and Kiwo applies while it runs.
struct TUserSettings {
  std::string Language;
  std::array<std::string, HotkeyCount> Hotkeys;
  bool ScreenOffWhenLocked = false;
  int StopBelowBattery = 0;  // 0: off
  bool LidClosedStaysAwake = false;
  // The Timer sub-menu's durations in minutes; empty for the described ones.
  std::vector<int> TimerPresets;
  // Minutes before a timer's end to be reminded; 0: no reminder.
  int RemindBeforeEnd = 0;
  friend bool operator==(const TUserSettings&, const TUserSettings&) = default;
};
TUserSettings UserSettingsFrom(const TSettingsText& Text);

// How long the settings file must be left alone before a change is read.
inline constexpr std::uint64_t SettleMilliseconds = 1000;

// The threshold "Stop below N% battery" offers while the file sets none.
inline constexpr int DefaultStopBelowBattery = 20;

class TMainOptions {
 public:
  // Form is the window the backend's watches report to.
  TMainOptions(TKiwoSettings& Settings, THoldArbiter& Arbiter, TMainTriggers& Triggers, ITrayView& View, TForm& Form,
               const TTrayPorts& Ports)
      : FSettings(Settings), FArbiter(Arbiter), FTriggers(Triggers), FView(View), FForm(Form), FPorts(Ports) {}
  TMainOptions(const TMainOptions&) = delete;
  TMainOptions& operator=(const TMainOptions&) = delete;

  // One reading of the file at start; true when it is missing or blank
  // (a first run). A stray line is no reason to refuse the keys around it.
  bool Load();
  // What the settings in force ask of Windows from the start.
  void StartWatching();

  const TUserSettings& InForce() const { return FUser; }
  // The organization's policies in force: each over its key in the file.
  const TPolicies& Policies() const { return FPolicies; }
  bool SetByPolicy(const char* Key) const { return FPolicies.Sets(Key); }
  // Not taken away by the organization (AllowedModes, DisablePlanModes).
  bool ModeAllowed(TKiwoMode Mode) const { return ModeAllowedBy(FPolicies.AllowedModes(), Mode); }
  // The triggers as the file last read sets them.
  const TTriggerSettings& TriggersOnFile() const { return FTriggersOnFile; }
  // The settings file's bytes as Kiwo last read or wrote them.
  const std::string& FileOnRecord() const { return FSeenSettings; }
  // The N of "Stop below N% battery": the file's, kept while the option is
  // off.
  int BatteryThreshold() const { return FBatteryThreshold; }

  // Each item writes first: a file that cannot be written raises (the one
  // box), and then nothing changes and the mark stays what is in force.
  void ScreenOffClick();
  void StopBelowBatteryClick();
  void LidClosedClick();
  void EditSettingsClick();
  // The Automatically sub-menu: the program is added to AwakeWhileRunning,
  // or taken away when it is there; and its check items,
  // ScreenOnWhileFullScreen and TriggersOnlyOnMains.
  void ToggleAwakeWhileRunning(const std::string& Program);
  void ToggleTriggerFlag(const std::string& Key);

  // The settings file's folder changed: the file is read once an editor's
  // save has settled.
  void FolderChanged();
  // What changed in the file takes effect; a file that cannot be read or
  // is caught half-saved changes nothing and says so once.
  void Reload();
  // A policy of the machine or the user changed: the settings are read
  // again with the policies now in force.
  void PoliciesChanged();
  // The one-second tick: a reload due, a lock watch still to register.
  void Tick();
  bool NeedsTicks() const { return FReloadPending; }
  // The lock's notifications still to register: asked again, less often
  // each time Windows refuses.
  bool Retrying() const { return FLockWatchPending; }

 private:
  void WatchSessionLock();
  // The file's text with the policies in force over it.
  TSettingsText WithPolicies(const std::string& Bytes) const;
  // The settings of a text that is a whole settings file take effect.
  void Apply(const TSettingsText& Text);
  // A policy value Kiwo cannot use is named once a run.
  void ReportIgnored();
  // A key set twice is named once for each line that does it.
  void ReportTwice(const TSettingsText& Text);
  void ApplyScreenOffWhenLocked(bool On);
  void ApplyStopBelowBattery(int Percent);
  void ApplyLidClosedStaysAwake(bool On);
  // A click's value written to the file, which becomes what Kiwo last read.
  void WriteClick(const char* Key, const std::string& Value);

  TKiwoSettings& FSettings;
  THoldArbiter& FArbiter;
  TMainTriggers& FTriggers;
  ITrayView& FView;
  TForm& FForm;
  const TTrayPorts& FPorts;
  TUserSettings FUser;
  // The triggers as the file last read sets them.
  TTriggerSettings FTriggersOnFile;
  int FBatteryThreshold = DefaultStopBelowBattery;
  bool FLockWatchPending = false;
  // The file changed; read once it has been left alone for a second.
  bool FReloadPending = false;
  std::uint64_t FReloadDue = 0;
  // The file's bytes when Kiwo last looked: a broken file is reported once.
  std::string FSeenSettings;
  TPolicies FPolicies;
  std::vector<std::string> FReportedIgnored;
  std::string FReportedTwice;
};
