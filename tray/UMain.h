// The tray controller: the hidden main form with the tray icon, its tip,
// the balloons, the ticker and the hotkeys, wiring the parts together. Who
// holds the PC is the arbiter's alone (UArbiter); the menu (UMainMenu), the
// options and the reload (UMainOptions), the requests from the command line
// (UMainRemote) and the triggers (UMainTriggers) ask it, and show what it
// holds through the tray's view.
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
#include "tray/UArbiter.h"
#include "tray/UHolds.h"
#include "tray/UMainMenu.h"
#include "tray/UMainOptions.h"
#include "tray/UMainRemote.h"
#include "tray/USettingsWindow.h"
#include "tray/UMainTriggers.h"
#include "tray/UTimerEnd.h"
#include "tray/UTrayView.h"

class TKiwoSettings;

class TKiwoMain final : public TForm, public ITrayView, public ITrayCommands {
 public:
  // Builds everything in a fixed order; PowerOps are the operations the power
  // backend will use (the real ones in kiwo.exe, a fake in the tests).
  TKiwoMain(TApplication& App, IPowerOpsRef PowerOps, TTrayPorts Ports);
  ~TKiwoMain() override;

  // Your slot's mode (the menu, the hotkeys, requests bound to no process);
  // the PC gets the strongest of yours and the programs' holds.
  bool SetMode(TKiwoMode AMode, bool AQuiet) override;
  void CycleMode();
  void WMHotkey(std::int64_t WParam) override;
  void ShowModeBalloon();
  // Every hold ends, yours and the programs'.
  void ReleaseAll() override;
  void ExitClick(TObject* Sender);
  void Exit() override { ExitClick(nullptr); }

  // The session's end from the Timer sub-menu: minutes from now, 0 for the
  // end of the day; and its cancel item.
  void EndModeAfter(int Minutes) override;
  void CancelTimer() override;
  void EndModeAtChosenTime() override;
  // The one-second ticker (not the Timer sub-menu): a session's end,
  // programs' processes, a reload due, a give-back owed.
  void Tick(TObject* Sender);
  // A duration, a clock time or a process ends the mode.
  bool TimerActive() const;
  std::int64_t SecondsLeft() const;
  void UpdateTip() override;
  void RefreshTray();
  std::string IconFolder() const;

  void RegisterHotkeysAndReport();
  void ShutDown(bool Tell = false);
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
  void OffByHand() override;
  void ExtendTimer(int Minutes) override;
  void ChannelOpened(std::uint64_t Connection, const TChannelPeer& Peer) override {
    FRequests.Opened(Connection, Peer);
  }
  void ChannelMessage(std::uint64_t Connection, const std::string& Bytes) override {
    FRequests.Message(Connection, Bytes);
  }
  void ChannelClosed(std::uint64_t Connection) override { FRequests.Closed(Connection); }
  // A request from kiwo.exe started again with arguments.
  TRemoteAnswer ApplyRemote(const TRemoteRequest& Request) { return FRequests.Apply(Request); }

  // Read access for the parts, the tests and the platform.
  TKiwoMode Mode() const { return FArbiter.Mode(); }
  TKiwoMode Yours() const { return FArbiter.Yours(); }
  const THolds& Holds() const { return FArbiter.Holds(); }
  const TTimerEnd& TimerEnd() const { return FArbiter.TimerEnd(); }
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
  // What the tray shows, as the arbiter and the parts ask for it.
  void HeldChanged() override;
  void ShowBalloon(const std::string& Text) override;
  void ShowLidRefused() override;
  void WatchPowerModes() override;
  void UpdateTicker() override;
  void OptionsChanged() override;
  void CaptionsChanged() override;
  void HotkeysChanged() override;
  void SettingsRead() override { FSettingsWindow.Refresh(); }
  void ThemeChanged() override {
    // Loaded again at the size of the taskbar's DPI too.
    FIconShown.clear();
    RefreshTray();
  }
  void OpenSettings() override { FSettingsWindow.Open(); }
  void SheetEdited(std::size_t Index, const std::string& Value) override { FSettingsWindow.Edited(Index, Value); }
  void SheetPressed(TSheetButton Button) override { FSettingsWindow.Pressed(Button); }

  // The reminder before a timer's end, and a click on it.
  void Remind(bool MayShow);
  void ReminderClicked();
  void LoadTrayIcon(const std::string& Path);
  // Holds whose process ended go, and the PC gets what the rest want.
  void DropEndedHolds();
  // The label of a program's hold of Before (serial, label) that is gone:
  // the one in force first.
  std::string EndedLabel(const std::vector<std::pair<std::uint64_t, std::string>>& Before,
                         std::uint64_t InForceSerial) const;
  // The destructor's steps; also run when the constructor fails part-way,
  // acting only on the parts that exist.
  void Teardown(bool ReportErrors) noexcept;

  TTrayPorts FPorts;
  std::unique_ptr<TKiwoSettings> FSettings;
  THoldArbiter FArbiter;
  TMainTriggers FTriggers{FArbiter, *this, *this, FPorts};
  TMainOptions FOptions{*FSettings, FArbiter, FTriggers, *this, *this, FPorts};
  TMainMenu FMenu{Application(), FPorts, FArbiter, FOptions, FTriggers, *this};
  TMainRequests FRequests{*FSettings, FArbiter, FOptions, *this, FPorts};
  // Which of the hotkeys in force Kiwo registered.
  std::array<bool, HotkeyCount> FHotkeysWork{};
  TSettingsWindow FSettingsWindow{FOptions, *FSettings, *this, FPorts, FHotkeysWork};
  TTrayIcon* FTray = nullptr;
  TTimer* FTicker = nullptr;
  // What Windows refused and is asked for again with no end (a give-back
  // owed, the lock's notifications): after 1 s, then 2, 4 ... at most 60 s,
  // from the first refusal until it holds.
  unsigned FRetryMs = 1000;
  // The ticker runs for a retry alone (nothing else needs each second).
  bool FRetryTick = false;
  std::string FIconShown;
  // Exit already showed why the shut-down step failed.
  bool FShutDownReported = false;
  bool FLidRefusalShown = false;
  // RemindBeforeEnd: armed by an end farther off than the reminder; the
  // time left when it was armed (what a click on the reminder adds); the
  // balloon shown last is the reminder.
  bool FReminderArmed = false;
  std::uint64_t FReminderSpan = 0;
  bool FReminderShown = false;
  // The end moves later by an extension, not set anew.
  int FExtending = 0;
  // ... by the change of mode under way (whose own balloon it then is).
  bool FLidRefusalJustShown = false;
};
