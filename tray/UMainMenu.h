// The tray's menu: its items, their captions and marks, and the clicks that
// are the menu's own (Start with Windows, About). The other clicks go to the
// part that owns what they change: the mode, the session end and Exit to
// the controller, the Options items to the options.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "gui/UForms.h"
#include "hotkeys/UHotkeys.h"
#include "power/UPowerBackend.h"
#include "platform/UPorts.h"
#include "tray/UArbiter.h"
#include "tray/UHolds.h"
#include "tray/UMainOptions.h"
#include "tray/UTimerEnd.h"
#include "tray/UMainTriggers.h"
#include "tray/UTrayView.h"

class TMainMenu {
 public:
  TMainMenu(TApplication& App, const TTrayPorts& Ports, const THoldArbiter& Arbiter, TMainOptions& Options,
            TMainTriggers& Triggers, ITrayCommands& Commands)
      : FApp(App), FPorts(Ports), FArbiter(Arbiter), FOptions(Options), FTriggers(Triggers), FCommands(Commands) {}
  TMainMenu(const TMainMenu&) = delete;
  TMainMenu& operator=(const TMainMenu&) = delete;

  void Build(TPopupMenu& Menu);
  // Every caption in the language in force.
  void UpdateCaptions();
  // The hotkeys that work stand beside their mode items; the others not.
  void ShowHotkeys(const std::array<std::string, HotkeyCount>& Texts, const std::array<bool, HotkeyCount>& Works);
  void ShowOptions(const TUserSettings& User, int BatteryThreshold);
  // The "Also held by" lines, one per program's hold, and "Release all".
  void ShowHolds(const std::vector<THold>& Holds);
  // The mark on the mode the PC holds; the Timer sub-menu while yours is on.
  void ShowMode(TKiwoMode Mode, bool YoursOn);
  // The cancel item works, and the extensions are there, while an end is set.
  void ShowTimer(bool Active) {
    FCancelItem->Enabled = Active;
    for (TMenuItem* item : FExtendItems) item->Visible = Active;
  }

  TPopupMenu& Menu() const { return *FMenu; }
  TMenuItem& ModeItem(TKiwoMode Mode) const { return *FModeItems[Mode]; }
  TMenuItem& TimerMenu() const { return *FTimerMenu; }
  TMenuItem& CancelItem() const { return *FCancelItem; }
  TMenuItem& OptionsMenu() const { return *FOptionsMenu; }
  TMenuItem& ScreenOffItem() const { return *FScreenOffItem; }
  TMenuItem& StopBelowBatteryItem() const { return *FBatteryItem; }
  TMenuItem& LidClosedItem() const { return *FLidItem; }
  TMenuItem& EditSettingsItem() const { return *FEditItem; }
  TMenuItem& SettingsItem() const { return *FSettingsItem; }
  TMenuItem& AutostartItem() const { return *FAutostartItem; }
  TMenuItem& ReleaseAllItem() const { return *FReleaseAllItem; }
  TMenuItem& AutomaticallyMenu() const { return *FAutoMenu; }
  TMenuItem& AwakeWhileRunsItem() const { return *FAwakeWhileItem; }
  TMenuItem& FullScreenItem() const { return *FFullScreenItem; }
  // Start with Windows as the Settings window shows it: whether this copy's
  // entry is there; and a change of it, done as the menu's item does it.
  bool StartsWithWindows() const;
  void ChangeStartWithWindows() { AutostartClick(); }
  TMenuItem& OnlyOnMainsItem() const { return *FOnlyOnMainsItem; }
  const std::vector<TMenuItem*>& TriggerLines() const { return FTriggerLines; }

 private:
  TMenuItem* NewItem(std::nullptr_t) { return FMenu->NewItem(); }
  template <typename TClick>
  TMenuItem* NewItem(TClick Click) {
    TMenuItem* item = FMenu->NewItem();
    item->OnClick = [Click](TObject*) { Click(); };
    return item;
  }
  // The Timer sub-menu's durations as the settings list them.
  void ShowTimerPresets();
  void ShowTimerLimit();
  TMenuItem* NewSeparator();
  void UpdateModeCaptions();
  // Start with Windows: the installer's entry for an installed copy (the
  // Startup Apps page), a check item of its own for any other.
  bool InstalledCopy() const;
  std::string AutostartName() const;
  void UpdateAutostartItem();
  void AutostartClick();
  // The Automatically sub-menu as the menu opens: the program in front, and
  // a line per trigger set, marked while it holds.
  void ShowTriggers();
  // Sets Item's caption (Tail after it: a hotkey's tab and text), greyed
  // with "(set by your organization)" where a policy sets Key.
  void Captioned(TMenuItem* Item, std::string Caption, const char* Key, std::string Tail = {}) const;
  void AboutClick();

  TApplication& FApp;
  const TTrayPorts& FPorts;
  const THoldArbiter& FArbiter;
  TMainOptions& FOptions;
  TMainTriggers& FTriggers;
  ITrayCommands& FCommands;
  TPopupMenu* FMenu = nullptr;
  std::array<TMenuItem*, KiwoModeCount> FModeItems{};
  // Each mode's hotkey as it stands beside the item: empty for none, or
  // for one Windows did not register.
  std::array<std::string, KiwoModeCount> FModeHotkeys{};
  TMenuItem* FTimerMenu = nullptr;
  TMenuItem* FCancelItem = nullptr;
  // "+15 minutes", "+1 hour".
  std::array<TMenuItem*, 2> FExtendItems{};
  std::array<TMenuItem*, MaxTimerPresets> FPresetItems{};
  TMenuItem* FEndOfDayItem = nullptr;
  TMenuItem* FUntilItem = nullptr;
  TMenuItem* FOptionsMenu = nullptr;
  TMenuItem* FScreenOffItem = nullptr;
  TMenuItem* FBatteryItem = nullptr;
  TMenuItem* FLidItem = nullptr;
  TMenuItem* FEditItem = nullptr;
  TMenuItem* FSettingsItem = nullptr;
  TMenuItem* FAutostartItem = nullptr;
  TMenuItem* FAboutItem = nullptr;
  TMenuItem* FExitItem = nullptr;
  TMenuItem* FReleaseAllItem = nullptr;
  TMenuItem* FHeldBySeparator = nullptr;
  std::vector<TMenuItem*> FHeldByItems;
  TMenuItem* FAutoMenu = nullptr;
  TMenuItem* FAwakeWhileItem = nullptr;
  TMenuItem* FFullScreenItem = nullptr;
  TMenuItem* FOnlyOnMainsItem = nullptr;
  TMenuItem* FTriggerSeparator = nullptr;
  std::vector<TMenuItem*> FTriggerLines;
  TMenuItem* FEditTriggersItem = nullptr;
  // The program in front when the menu opened.
  std::string FFront;
};
