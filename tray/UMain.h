// The tray controller: the hidden main form that owns the settings store,
// the power backend, the tray icon with its menu, the session timer and the
// six hotkey texts. Every change of mode goes through SetMode.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/UForms.h"
#include "hotkeys/UHotkeys.h"
#include "remote/URemote.h"
#include "power/UPowerBackend.h"
#include "power/UPowerOps.h"
#include "strings/UStrings.h"
#include "tray/UHolds.h"
#include "tray/USessionEnd.h"

class TKiwoSettings;
class TSettingsText;

// What the user sets in the settings file and Kiwo applies while it runs.
struct TUserSettings {
  std::string Language;
  std::array<std::string, HotkeyCount> Hotkeys;
  bool ScreenOffWhenLocked = false;
  int StopBelowBattery = 0;  // 0: off
  bool LidClosedStaysAwake = false;
  friend bool operator==(const TUserSettings&, const TUserSettings&) = default;
};
TUserSettings UserSettingsFrom(const TSettingsText& Text);

// How long the settings file must be left alone before a change is read.
inline constexpr std::uint64_t SettleMilliseconds = 1000;

// The threshold "Stop below N% battery" offers while the file sets none.
inline constexpr int DefaultStopBelowBattery = 20;

// The address the About box offers to open.
inline constexpr const char* KiwoWebSite = "https://kiwo.app/";
// The Windows settings page of the apps that start with Windows.
inline constexpr const char* StartupAppsPage = "ms-settings:startupapps";

extern const std::array<TStrKey, KiwoModeCount> ModeCaptionKeys;
extern const std::array<const char*, KiwoModeCount> IconFileNames;
extern const std::array<TStrKey, 6> TimerCaptionKeys;
extern const std::array<int, 6> TimerMinutes;

class TKiwoMain final : public TForm {
 public:
  // Builds everything in a fixed order; PowerOps are the operations the power
  // backend will use (the real ones in kiwo.exe, a fake in the tests).
  TKiwoMain(TApplication& App, IPowerOpsRef PowerOps, TTrayPorts Ports);
  ~TKiwoMain() override;

  // Your slot's mode (the menu, the hotkeys, requests bound to no process);
  // the PC gets the strongest of yours and the programs' holds.
  bool SetMode(TKiwoMode AMode, bool AQuiet);
  void CycleMode();
  void WMHotkey(std::int64_t WParam) override;
  void ShowModeBalloon();

  void BuildMenu();
  std::string HotkeyTextFor(TKiwoMode Mode) const;
  TMenuItem* NewSeparator();
  void ModeItemClick(TObject* Sender);
  void AutostartClick(TObject* Sender);
  // The Options sub-menu: each item writes its setting and applies it.
  void ScreenOffClick(TObject* Sender);
  void StopBelowBatteryClick(TObject* Sender);
  void LidClosedClick(TObject* Sender);
  void EditSettingsClick(TObject* Sender);
  void AboutClick(TObject* Sender);
  void ExitClick(TObject* Sender);

  // The Timer sub-menu: its items set the session's end; its cancel item
  // clears it.
  void TimerItemClick(TObject* Sender);
  void CancelTimer(TObject* Sender);
  // The one-second ticker (not the Timer sub-menu): a session's end,
  // programs' processes, a reload due, a give-back owed.
  void Tick(TObject* Sender);
  // A duration, a clock time or a process ends the mode.
  bool SessionEndActive() const;
  std::int64_t SecondsLeft() const;
  void UpdateTip();
  void RefreshTray();
  std::string IconFolder() const;
  void LoadTrayIcon(const std::string& Path);

  void RegisterHotkeysAndReport();
  void ShutDown();
  // Windows ends the session: put the user's power plan back first.
  void EndSession() override;
  // A polite close from outside ends Kiwo the way Exit does.
  void CloseRequested() override { ExitClick(nullptr); }
  void SessionLockChanged(bool Locked) override;
  void PowerStatusChanged() override;
  // The settings file's folder changed: the file is read at the next tick,
  // once an editor's save has settled.
  void FolderChanged() override;
  // What changed in the file takes effect; a file that cannot be read or
  // is caught half-saved changes nothing and says so once.
  void ReloadSettings();
  // A request from the command line (kiwo.com, or kiwo.exe started again
  // with arguments): through SetMode and the session timer, as a click.
  std::int64_t CopyData(std::uint64_t Tag, const std::string& Bytes) override;
  TRemoteAnswer ApplyRemote(const TRemoteRequest& Request);

  // Every hold ends, yours and the programs'.
  void ReleaseAllClick(TObject* Sender);

  // Read access for the tests and the platform.
  TKiwoMode Mode() const { return FMode; }
  TKiwoMode Yours() const { return FYours; }
  const THolds& Holds() const { return FHolds; }
  // Yours first, then each program's hold, as "kiwo status" lists them.
  std::vector<THoldInfo> HoldList() const;
  TMenuItem& ReleaseAllItem() const { return *FReleaseAllItem; }
  TTrayIcon& Tray() const { return *FTray; }
  TPopupMenu& Menu() const { return *FMenu; }
  TMenuItem& ModeItem(TKiwoMode Mode) const { return *FModeItems[Mode]; }
  TMenuItem& TimerMenu() const { return *FTimerMenu; }
  TMenuItem& CancelItem() const { return *FCancelItem; }
  TMenuItem& OptionsMenu() const { return *FOptionsMenu; }
  TMenuItem& ScreenOffItem() const { return *FScreenOffItem; }
  TMenuItem& StopBelowBatteryItem() const { return *FBatteryItem; }
  TMenuItem& LidClosedItem() const { return *FLidItem; }
  TMenuItem& EditSettingsItem() const { return *FEditItem; }
  TMenuItem& AutostartItem() const { return *FAutostartItem; }
  const TUserSettings& InForce() const { return FUser; }
  TTimer& Ticker() const { return *FTicker; }
  TKiwoSettings& Settings() const { return *FSettings; }

 private:
  // Counts a change of mode under way for as long as it lives.
  struct TChanging {
    explicit TChanging(int& Count) : FCount(Count) { ++FCount; }
    ~TChanging() { --FCount; }
    TChanging(const TChanging&) = delete;
    TChanging& operator=(const TChanging&) = delete;
    int& FCount;
  };

  void ShowBalloon(const std::string& Text);
  // What Windows refused of the lid option, once a run.
  void ShowLidRefused();
  // FMode, the mark, the icon, the tip and the timer follow what the
  // backend holds, once the backend followed what changed under Kiwo
  // (the power source, the user's own plan or power mode).
  void ShowHeldMode();
  TRemoteAnswer Answer(bool Accepted, TRemoteReason Reason = TRemoteReason::None);
  // The mode the holds want now.
  TKiwoMode Wanted() const { return StrongestMode(FYours, FHolds.Items()); }
  // Brings what the holds want into force. On a refusal GiveWay takes back
  // the change that asked for it, and what the rest want is applied.
  bool BringWanted(bool AQuiet, const std::function<void()>& GiveWay);
  // SetMode's body; with KeepOnRefusal, a refused mode leaves yours as it
  // was (a request from the command line changes nothing when refused).
  bool SetYours(TKiwoMode AMode, bool AQuiet, bool KeepOnRefusal);
  void SendHoldList(const TRemoteRequest& Request);
  // Whoever wants the mode that Windows refused gives way: the program's
  // hold in force, else yours.
  void GiveWayToRest();
  TRemoteAnswer ApplyOff(const TRemoteRequest& Request);
  TRemoteAnswer ApplyProgramHold(const TRemoteRequest& Request);
  // The "Also held by" lines, one per program's hold.
  void UpdateHeldByItems();
  // On battery below the user's "StopBelowBattery" a keep-awake mode may
  // not run; an unknown charge is never a reason.
  bool BatteryTooLowFor(TKiwoMode Mode);
  // An awake mode below the battery threshold turns Off, with the balloon
  // that says why.
  void StopIfBatteryTooLow();
  void WatchSessionLock();
  // The one-second ticker runs while a session timer is set, or while the
  // lock notifications still wait to be registered.
  void UpdateTicker();
  // The destructor's steps; also run when the constructor fails part-way,
  // acting only on the parts that exist.
  void Teardown(bool ReportErrors) noexcept;

  TTrayPorts FPorts;
  // The operations the backend uses; the programs' holds make their own
  // power requests through them.
  IPowerOpsRef FPowerOps;
  IPowerBackendRef FBackend;
  std::unique_ptr<TKiwoSettings> FSettings;
  TTrayIcon* FTray = nullptr;
  TPopupMenu* FMenu = nullptr;
  std::array<TMenuItem*, KiwoModeCount> FModeItems{};
  TMenuItem* FTimerMenu = nullptr;
  TMenuItem* FCancelItem = nullptr;
  TKiwoMode FMode = kmOff;
  TKiwoMode FYours = kmOff;
  THolds FHolds;
  // Why the last change of mode was refused, for a request's answer.
  TRemoteReason FRefusal = TRemoteReason::None;
  TTimer* FTicker = nullptr;
  // What ends the mode: a duration, a clock time or a process.
  TSessionEnd FEnd;
  // A change of mode is under way: a request that arrives inside it (a
  // send of the shell's pumps sent messages) is answered "busy".
  int FChanging = 0;
  bool FShutDownDone = false;
  std::string FIconShown;
  // What CleanExit says on file as Kiwo last wrote it.
  bool FCleanExitOnFile = true;
  // A cycle is under way: a refused mode in between is no reason to drop
  // the session's end.
  int FCycling = 0;
  // Exit already showed why the shut-down step failed.
  bool FShutDownReported = false;
  bool FLidRefusalShown = false;
  // ... by the change of mode under way (whose own balloon it then is).
  bool FLidRefusalJustShown = false;
  // The settings in force: read at start, changed by the Options items and
  // by a reload.
  TUserSettings FUser;
  // The N of "Stop below N% battery": the file's, kept while the option is
  // off.
  int FBatteryThreshold = DefaultStopBelowBattery;
  bool FLockWatchPending = false;
  // The file changed; read once it has been left alone for a second.
  bool FReloadPending = false;
  std::uint64_t FReloadDue = 0;
  // The file's bytes when Kiwo last looked: a broken file is reported once.
  std::string FSeenSettings;
  // Which hotkeys Windows registered: only those stand beside their items.
  std::array<bool, HotkeyCount> FHotkeyWorks{};
  // The mode items' captions, with the hotkeys that work.
  void UpdateModeCaptions();
  // Every caption in the language in force.
  void UpdateCaptions();
  void UpdateOptionItems();
  // Start with Windows: the installer's entry for an installed copy (the
  // Startup Apps page), a check item of its own for any other.
  bool InstalledCopy() const;
  std::string AutostartName() const;
  void UpdateAutostartItem();
  void ApplyScreenOffWhenLocked(bool On);
  void ApplyStopBelowBattery(int Percent);
  void ApplyLidClosedStaysAwake(bool On);

  TMenuItem* FOptionsMenu = nullptr;
  TMenuItem* FScreenOffItem = nullptr;
  TMenuItem* FBatteryItem = nullptr;
  TMenuItem* FLidItem = nullptr;
  TMenuItem* FEditItem = nullptr;
  TMenuItem* FAutostartItem = nullptr;
  TMenuItem* FAboutItem = nullptr;
  TMenuItem* FExitItem = nullptr;
  TMenuItem* FReleaseAllItem = nullptr;
  TMenuItem* FHeldBySeparator = nullptr;
  std::vector<TMenuItem*> FHeldByItems;
};
