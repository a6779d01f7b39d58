// What the tray's parts may ask of the tray itself: what it shows (the
// mode, the icon, the tip, the menu's marks, the balloons) and the clicks
// the menu hands on. The controller implements both; the parts and the
// arbiter know it only through them, never by its fields.
#pragma once

#include <array>
#include <string>

#include "power/UPowerBackend.h"
#include "strings/UStrings.h"

// The address the About box offers to open.
inline constexpr const char* KiwoWebSite = "https://kiwo.app/";
// The Windows settings page of the apps that start with Windows.
inline constexpr const char* StartupAppsPage = "ms-settings:startupapps";

extern const std::array<TStrKey, KiwoModeCount> ModeCaptionKeys;
extern const std::array<const char*, KiwoModeCount> IconFileNames;
extern const std::array<TStrKey, 6> TimerCaptionKeys;
extern const std::array<int, 6> TimerMinutes;

class ITrayView {
 public:
  // The mode, the mark, the icon, the tip, the menu's holds and its session
  // end, and the ticker follow what the arbiter holds now.
  virtual void HeldChanged() = 0;
  virtual void ShowBalloon(const std::string& Text) = 0;
  // What Windows refused of the lid option, once a run.
  virtual void ShowLidRefused() = 0;
  // A plan mode is held: a change of the power mode in Settings is Kiwo's
  // to hear.
  virtual void WatchPowerModes() = 0;
  // The ticker runs while something waits for it.
  virtual void UpdateTicker() = 0;
  virtual void UpdateTip() = 0;
  // The Options items follow the settings in force.
  virtual void OptionsChanged() = 0;
  // Every caption again: the language, or what the organization sets.
  virtual void CaptionsChanged() = 0;
  virtual void HotkeysChanged() = 0;
  // The settings file was read or written anew, or a policy changed: the
  // Settings window shows what is now on file.
  virtual void SettingsRead() = 0;

 protected:
  ~ITrayView() = default;
};

// The menu's clicks that are the controller's to carry out.
class ITrayCommands {
 public:
  virtual bool SetMode(TKiwoMode Mode, bool Quiet) = 0;
  virtual void OffByHand() = 0;
  virtual void ReleaseAll() = 0;
  virtual void EndModeAfter(int Minutes) = 0;
  virtual void CancelTimer() = 0;
  // "Until...": a time of day asked in a box; the mode ends when the clock
  // next shows it, as --until counts it.
  virtual void EndModeAtChosenTime() = 0;
  // The session's end, set already, moves Minutes later.
  virtual void ExtendTimer(int Minutes) = 0;
  // The Settings window opens, or comes to the front.
  virtual void OpenSettings() = 0;
  virtual void Exit() = 0;

 protected:
  ~ITrayCommands() = default;
};
