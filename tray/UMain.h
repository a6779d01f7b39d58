// The tray controller: the hidden main form that owns the settings store,
// the power backend, the holds, the tray icon and the session end. Every
// change of mode goes through BringWanted. Three parts own the rest: the
// menu (UMainMenu), the options and the reload (UMainOptions), the
// requests from the command line (UMainRemote).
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
#include "tray/UMainMenu.h"
#include "tray/UMainOptions.h"
#include "tray/UMainRemote.h"
#include "tray/UMainTriggers.h"
#include "tray/USessionEnd.h"

class TKiwoSettings;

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
  // Every hold ends, yours and the programs'.
  void ReleaseAll();
  void ExitClick(TObject* Sender);

  // The session's end from the Timer sub-menu: minutes from now, 0 for the
  // end of the day; and its cancel item.
  void EndSessionAfter(int Minutes);
  void CancelSessionEnd();
  // The one-second ticker (not the Timer sub-menu): a session's end,
  // programs' processes, a reload due, a give-back owed.
  void Tick(TObject* Sender);
  // A duration, a clock time or a process ends the mode.
  bool SessionEndActive() const;
  std::int64_t SecondsLeft() const;
  void UpdateTip();
  void RefreshTray();
  std::string IconFolder() const;

  void RegisterHotkeysAndReport();
  void ShutDown();
  // Windows ends the session: put the user's power plan back first.
  void EndSession() override;
  // A polite close from outside ends Kiwo the way Exit does.
  void CloseRequested() override { ExitClick(nullptr); }
  void SessionLockChanged(bool Locked) override;
  void PowerStatusChanged() override;
  void FolderChanged() override { FOptions.FolderChanged(); }
  void PoliciesChanged() override { FOptions.PoliciesChanged(); }
  void ProcessEnded() override;
  void DesktopChanged(bool WatchedProgram) override;
  void TimeChanged() override;
  // Off from the menu: yours ends, and each trigger's hold until its
  // condition ends and comes back; the programs' holds stay.
  void OffByHand();
  std::int64_t CopyData(std::uint64_t Tag, const std::string& Bytes) override {
    return FRequests.CopyData(Tag, Bytes);
  }
  // A request from kiwo.exe started again with arguments.
  TRemoteAnswer ApplyRemote(const TRemoteRequest& Request) { return FRequests.Apply(Request); }

  // Read access for the parts, the tests and the platform.
  TKiwoMode Mode() const { return FMode; }
  TKiwoMode Yours() const { return FYours; }
  const THolds& Holds() const { return FHolds; }
  std::vector<THoldInfo> HoldList() const { return FRequests.HoldList(); }
  const TTrayPorts& Ports() const { return FPorts; }
  TMainOptions& Options() { return FOptions; }
  TMainTriggers& Triggers() { return FTriggers; }
  const TUserSettings& InForce() const { return FOptions.InForce(); }
  TTrayIcon& Tray() const { return *FTray; }
  TTimer& Ticker() const { return *FTicker; }
  TKiwoSettings& Settings() const { return *FSettings; }
  TPopupMenu& Menu() const { return FMenu.Menu(); }
  TMenuItem& ModeItem(TKiwoMode Mode) const { return FMenu.ModeItem(Mode); }
  TMenuItem& TimerMenu() const { return FMenu.TimerMenu(); }
  TMenuItem& CancelItem() const { return FMenu.CancelItem(); }
  TMenuItem& OptionsMenu() const { return FMenu.OptionsMenu(); }
  TMenuItem& ScreenOffItem() const { return FMenu.ScreenOffItem(); }
  TMenuItem& StopBelowBatteryItem() const { return FMenu.StopBelowBatteryItem(); }
  TMenuItem& LidClosedItem() const { return FMenu.LidClosedItem(); }
  TMenuItem& EditSettingsItem() const { return FMenu.EditSettingsItem(); }
  TMenuItem& AutostartItem() const { return FMenu.AutostartItem(); }
  TMenuItem& ReleaseAllItem() const { return FMenu.ReleaseAllItem(); }

 private:
  friend class TMainOptions;
  friend class TMainRequests;
  friend class TMainTriggers;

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
  void LoadTrayIcon(const std::string& Path);
  // The mode the holds want now.
  TKiwoMode Wanted() const { return StrongestMode(FYours, FHolds.Items()); }
  // Brings what the holds want into force. On a refusal GiveWay takes back
  // the change that asked for it, and what the rest want is applied.
  bool BringWanted(bool AQuiet, const std::function<void()>& GiveWay);
  // SetMode's body; with KeepOnRefusal, a refused mode leaves yours as it
  // was (a request from the command line changes nothing when refused).
  bool SetYours(TKiwoMode AMode, bool AQuiet, bool KeepOnRefusal);
  // Whoever wants the mode that Windows refused gives way: the program's
  // hold in force, else yours.
  void GiveWayToRest();
  // On battery below the user's "StopBelowBattery" a keep-awake mode may
  // not run; an unknown charge is never a reason.
  bool BatteryTooLowFor(TKiwoMode Mode);
  // An awake mode below the battery threshold turns Off, with the balloon
  // that says why.
  void StopIfBatteryTooLow();
  // The policies in force changed: plan modes taken away end yours, and
  // the menu greys what the organization now sets.
  void PoliciesApplied();
  // Holds whose process ended go, and the PC gets what the rest want.
  void DropEndedHolds();
  // The one-second ticker runs while something waits for it: a session's
  // end, a program's process, a part's retry or reload, a give-back owed.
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
  TMainOptions FOptions{*this};
  TMainMenu FMenu{*this};
  TMainRequests FRequests{*this};
  TMainTriggers FTriggers{*this};
  TTrayIcon* FTray = nullptr;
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
};
