// The tray's menu: building it, its captions in the language in force, its
// marks, and its own two clicks.
#include "tray/UMainMenu.h"

#include <algorithm>
#include <cmath>

#include "common/UText.h"
#include "gui/UGuiBackend.h"
#include "settings/UFileSystem.h"
#include "tray/UTriggers.h"
#include "UVersion.h"

TMenuItem* TMainMenu::NewSeparator() {
  TMenuItem* item = FMenu->NewItem();
  item->Caption = "-";
  return item;
}

void TMainMenu::Build(TPopupMenu& Menu) {
  FMenu = &Menu;
  ITrayCommands& main = FCommands;
  TMenuItem& root = FMenu->Items();
  for (std::uint32_t m = kmOff; m < KiwoModeCount; ++m) {
    TKiwoMode mode = static_cast<TKiwoMode>(m);
    TMenuItem* item = NewItem([&main, mode] {
      if (mode == kmOff)
        main.OffByHand();
      else
        main.SetMode(mode, false);
    });
    item->Tag = static_cast<std::intptr_t>(m);
    item->RadioItem = true;
    item->GroupIndex = 1;
    FModeItems[m] = item;
    root.Add(item);
    if (mode == kmKeepPcAwake) root.Add(NewSeparator());
  }
  // While programs hold the PC: a line for each, and "Release all". The
  // lines come and go with the holds.
  FHeldBySeparator = NewSeparator();
  root.Add(FHeldBySeparator);
  FReleaseAllItem = NewItem([&main] { main.ReleaseAll(); });
  root.Add(FReleaseAllItem);
  root.Add(NewSeparator());

  FTimerMenu = NewItem(nullptr);
  FTimerMenu->Enabled = false;
  // The durations: a pool the settings' list is shown with (ShowTimerPresets).
  for (TMenuItem*& slot : FPresetItems) {
    TMenuItem* item = NewItem(nullptr);
    item->OnClick = [&main, item](TObject*) { main.EndModeAfter(static_cast<int>(item->Tag)); };
    slot = item;
  }
  FEndOfDayItem = NewItem([&main] { main.EndModeAfter(0); });
  FEndOfDayItem->Tag = 0;
  FTimerMenu->Add(FEndOfDayItem);
  FUntilItem = NewItem([&main] { main.EndModeAtChosenTime(); });
  FTimerMenu->Add(FUntilItem);
  FTimerMenu->Add(NewSeparator());
  static constexpr int ExtendMinutes[] = {15, 60};
  for (std::size_t i = 0; i < FExtendItems.size(); ++i) {
    int minutes = ExtendMinutes[i];
    FExtendItems[i] = NewItem([&main, minutes] { main.ExtendTimer(minutes); });
    FExtendItems[i]->Visible = false;
    FTimerMenu->Add(FExtendItems[i]);
  }
  FCancelItem = NewItem([&main] { main.CancelTimer(); });
  FCancelItem->Enabled = false;
  FTimerMenu->Add(FCancelItem);
  root.Add(FTimerMenu);

  root.Add(NewSeparator());
  FSettingsItem = NewItem([&main] { main.OpenSettings(); });
  root.Add(FSettingsItem);
  FOptionsMenu = NewItem(nullptr);
  TMainOptions& options = FOptions;
  auto addOption = [this](TMenuItem*& Item, auto Click) {
    Item = NewItem(Click);
    FOptionsMenu->Add(Item);
  };
  addOption(FScreenOffItem, [&options] { options.ScreenOffClick(); });
  addOption(FBatteryItem, [&options] { options.StopBelowBatteryClick(); });
  addOption(FLidItem, [&options] { options.LidClosedClick(); });
  FOptionsMenu->Add(NewSeparator());
  addOption(FEditItem, [&options] { options.EditSettingsClick(); });
  root.Add(FOptionsMenu);

  FAutoMenu = NewItem(nullptr);
  FAwakeWhileItem = NewItem([this, &options] {
    if (!FFront.empty()) options.ToggleAwakeWhileRunning(FFront);
  });
  FAutoMenu->Add(FAwakeWhileItem);
  FFullScreenItem = NewItem([&options] { options.ToggleTriggerFlag(ScreenOnWhileFullScreenKey); });
  FAutoMenu->Add(FFullScreenItem);
  FOnlyOnMainsItem = NewItem([&options] { options.ToggleTriggerFlag("TriggersOnlyOnMains"); });
  FAutoMenu->Add(FOnlyOnMainsItem);
  FTriggerSeparator = NewSeparator();
  FAutoMenu->Add(FTriggerSeparator);
  for (int i = 0; i < 5; ++i) {
    // Lines to read, one per trigger set (ShowTriggers' five kinds).
    TMenuItem* line = NewItem(nullptr);
    line->Enabled = false;
    FTriggerLines.push_back(line);
    FAutoMenu->Add(line);
  }
  FAutoMenu->Add(NewSeparator());
  FEditTriggersItem = NewItem([&options] { options.EditSettingsClick(); });
  FAutoMenu->Add(FEditTriggersItem);
  root.Add(FAutoMenu);
  Menu.OnPopup = [this] {
    ShowTriggers();
    ShowTimerLimit();
  };
  FAutostartItem = NewItem([this] { AutostartClick(); });
  root.Add(FAutostartItem);
  FAboutItem = NewItem([this] { AboutClick(); });
  root.Add(FAboutItem);
  FExitItem = NewItem([&main] { main.Exit(); });
  root.Add(FExitItem);
  UpdateCaptions();
}

void TMainMenu::UpdateCaptions() {
  UpdateModeCaptions();
  FTimerMenu->Caption = GetString(skTimer);
  ShowTimerPresets();
  FEndOfDayItem->Caption = GetString(skEndOfDay);
  FUntilItem->Caption = GetString(skUntil);
  FCancelItem->Caption = GetString(skCancelTimer);
  FExtendItems[0]->Caption = GetString(skAddQuarterHour);
  FExtendItems[1]->Caption = GetString(skAddHour);
  FSettingsItem->Caption = GetString(skSettings);
  FOptionsMenu->Caption = GetString(skOptions);
  FEditItem->Caption = GetString(skEditSettings);
  UpdateAutostartItem();
  FAboutItem->Caption = GetString(skAbout);
  FExitItem->Caption = GetString(skExit);
  FReleaseAllItem->Caption = GetString(skReleaseAll);
  FAutoMenu->Caption = GetString(skAutomatically);
  FEditTriggersItem->Caption = GetString(skEditTriggers);
  ShowTriggers();
  ShowOptions(FOptions.InForce(), FOptions.BatteryThreshold());
  ShowHolds(FArbiter.Holds().Items());
}

void TMainMenu::Captioned(TMenuItem* Item, std::string Caption, const char* Key, std::string Tail) const {
  // Greyed, and saying why, as Windows' own settings say it: the
  // organization decides, and a click could change nothing.
  bool set = FOptions.SetByPolicy(Key);
  Item->Enabled = !set;
  if (set) Caption += " " + GetString(skSetByOrganization);
  Item->Caption = Caption + Tail;
}

void TMainMenu::ShowOptions(const TUserSettings& User, int BatteryThreshold) {
  Captioned(FScreenOffItem, GetString(skScreenOffWhenLocked), "ScreenOffWhenLocked");
  FScreenOffItem->SetChecked(User.ScreenOffWhenLocked);
  Captioned(FBatteryItem, FormatOne(GetString(skStopBelowBattery), std::to_string(BatteryThreshold)), "StopBelowBattery");
  FBatteryItem->SetChecked(User.StopBelowBattery > 0);
  Captioned(FLidItem, GetString(skLidClosedStaysAwake), "LidClosedStaysAwake");
  FLidItem->SetChecked(User.LidClosedStaysAwake);
}

void TMainMenu::ShowHotkeys(const std::array<std::string, HotkeyCount>& Texts,
                            const std::array<bool, HotkeyCount>& Works) {
  FModeHotkeys = {};
  for (const THotkey& hotkey : HotkeyTable) {
    std::size_t i = static_cast<std::size_t>(hotkey.Id - 1);
    if (hotkey.Action == THotkeyAction::ToggleMode && Works[i]) FModeHotkeys[hotkey.Mode] = Texts[i];
  }
  UpdateModeCaptions();
}

void TMainMenu::UpdateModeCaptions() {
  for (std::uint32_t m = kmOff; m < KiwoModeCount; ++m) {
    TKiwoMode mode = static_cast<TKiwoMode>(m);
    const std::string& hotkey = FModeHotkeys[m];
    // Greyed, saying why, exactly where the organization took it away.
    bool taken = !FOptions.ModeAllowed(mode);
    FModeItems[m]->Enabled = !taken;
    FModeItems[m]->Caption = GetString(ModeCaptionKeys[mode]) + (taken ? " " + GetString(skSetByOrganization) : "") +
                             (hotkey.empty() ? "" : "\t" + hotkey);
  }
}

void TMainMenu::ShowHolds(const std::vector<THold>& Holds) {
  // The programs' holds; the triggers' have their lines under
  // Automatically.
  TMenuItem& root = FMenu->Items();
  std::size_t shown = 0;
  for (const THold& hold : Holds) {
    if (hold.Owner != THoldOwner::Program) continue;
    if (shown == FHeldByItems.size()) {
      TMenuItem* item = FMenu->NewItem();
      // A line to read: a program's hold ends with its program, or with
      // "Release all".
      item->Enabled = false;
      const std::vector<TMenuItem*>& items = root.Items();
      root.Insert(static_cast<std::size_t>(std::find(items.begin(), items.end(), FReleaseAllItem) - items.begin()),
                  item);
      FHeldByItems.push_back(item);
    }
    std::string what = hold.Who + " \xE2\x80\x94 " + GetString(ModeCaptionKeys[hold.Mode]);
    if (hold.Who != hold.EndLabel()) what += ", " + hold.EndLabel();
    TMenuItem* item = FHeldByItems[shown++];
    item->Caption = FormatOne(GetString(skAlsoHeldBy), what);
    item->Visible = true;
  }
  for (std::size_t i = shown; i < FHeldByItems.size(); ++i) FHeldByItems[i]->Visible = false;
  FHeldBySeparator->Visible = shown > 0;
  FReleaseAllItem->Visible = shown > 0;
}

void TMainMenu::ShowMode(TKiwoMode Mode, bool YoursOn) {
  FModeItems[Mode]->SetChecked(true);
  FTimerMenu->Enabled = YoursOn;
}

bool TMainMenu::InstalledCopy() const {
  std::string installed = FPorts.Startup.InstalledProgram();
  return !installed.empty() && SamePath(installed, ExePath());
}

std::string TMainMenu::AutostartName() const {
  // The installer's entry is "Kiwo"; a copy of its own (from the zip, or
  // portable) has one that names it, so that two copies, or an installed
  // one beside, never take each other's.
  return InstalledCopy() ? "Kiwo" : "Kiwo (" + ExePath() + ")";
}

void TMainMenu::UpdateAutostartItem() {
  std::string caption = GetString(skAutostart);
  if (InstalledCopy()) {
    FAutostartItem->Caption = caption;
    return;
  }
  // A check item does its work at once: no "..." after it.
  while (!caption.empty() && caption.back() == '.') caption.pop_back();
  FAutostartItem->Caption = caption;
  FAutostartItem->SetChecked(FPorts.Startup.Has(AutostartName()));
}

void TMainMenu::AutostartClick() {
  IStartupEntries& startup = FPorts.Startup;
  std::string name = AutostartName();
  std::string command = "\"" + ExePath() + "\"";
  if (!ConfigPath.empty()) command += " --config \"" + ExpandFileName(ConfigPath) + "\"";
  if (InstalledCopy()) {
    // The installer writes the Run entry and the Startup Apps page is where
    // the user switches it off; one removed by hand is added again first,
    // so that the page can list it.
    if (!startup.Has(name)) startup.Add(name, command);
    OpenURL(FApp, StartupAppsPage);
    return;
  }
  // A copy the installer does not know: the item adds its entry and takes
  // it away, before the folder is moved or deleted.
  if (startup.Has(name))
    startup.Remove(name);
  else
    startup.Add(name, command);
  UpdateAutostartItem();
}

void TMainMenu::AboutClick() {
  // The version is a line of its own, the same in every language.
  std::string body = GetString(skAboutBody) + "\r\n\r\nVersion " + KIWO_DISPLAY_VERSION;
  if (MessageDlg(FApp, "Kiwo", body, TMsgDlgType::mtInformation, mbYes | mbClose, 0,
                 {GetString(skYes), GetString(skClose)}) == mrYes)
    OpenURL(FApp, KiwoWebSite);
}

void TMainMenu::ShowTriggers() {
  TMainTriggers& triggers = FTriggers;
  const TTriggerSettings& set = triggers.InForce();
  // Asked as the menu opens: the shell and Kiwo itself are never the
  // program in front.
  FFront = FPorts.Desktop.FrontProgram();
  FAwakeWhileItem->Visible = !FFront.empty();
  if (!FFront.empty()) {
    Captioned(FAwakeWhileItem, FormatOne(GetString(skAwakeWhileRuns), FFront), AwakeWhileRunningKey);
    bool listed = std::any_of(set.AwakeWhileRunning.begin(), set.AwakeWhileRunning.end(),
                              [this](const std::string& n) { return SameFileNameText(n, FFront); });
    FAwakeWhileItem->SetChecked(listed);
  }
  Captioned(FFullScreenItem, GetString(skScreenForFullScreen), ScreenOnWhileFullScreenKey);
  FFullScreenItem->SetChecked(set.ScreenOnWhileFullScreen);
  Captioned(FOnlyOnMainsItem, GetString(skOnlyOnMains), "TriggersOnlyOnMains");
  FOnlyOnMainsItem->SetChecked(set.OnlyOnMains);
  // One line per trigger set, in the order the template lists them.
  struct TLine {
    const char* Key;
    TKiwoMode Mode;
    bool Set;
    std::string What;
  };
  const TLine lines[] = {
      {ScreenOnWhileRunningKey, kmKeepScreenOn, !set.ScreenOnWhileRunning.empty(),
       FormatOne(GetString(skWhileRuns), JoinNames(set.ScreenOnWhileRunning))},
      {ScreenOnWhileInFrontKey, kmKeepScreenOn, !set.ScreenOnWhileInFront.empty(),
       FormatOne(GetString(skWhileInFront), JoinNames(set.ScreenOnWhileInFront))},
      {ScreenOnWhileFullScreenKey, kmKeepScreenOn, set.ScreenOnWhileFullScreen, GetString(skScreenForFullScreen)},
      {AwakeWhileRunningKey, kmKeepPcAwake, !set.AwakeWhileRunning.empty(),
       FormatOne(GetString(skWhileRuns), JoinNames(set.AwakeWhileRunning))},
      {AwakeScheduleKey, kmKeepPcAwake, !set.AwakeSchedule.empty(), set.ScheduleText},
  };
  std::size_t shown = 0;
  for (const TLine& line : lines) {
    if (!line.Set) continue;
    std::string text = GetString(ModeCaptionKeys[line.Mode]) + ": " + line.What;
    if (triggers.Paused(line.Key)) text = FormatOne(GetString(skTriggerOffUntil), text);
    TMenuItem* item = FTriggerLines[shown++];
    item->Caption = text;
    item->SetChecked(triggers.Holds(line.Key));
    item->Visible = true;
  }
  for (std::size_t i = shown; i < FTriggerLines.size(); ++i) FTriggerLines[i]->Visible = false;
  FTriggerSeparator->Visible = shown > 0;
}

void TMainMenu::ShowTimerPresets() {
  std::vector<int> presets = FOptions.InForce().TimerPresets;
  if (presets.empty()) presets.assign(TimerMinutes.begin(), TimerMinutes.end() - 1);
  for (TMenuItem* item : FPresetItems) FTimerMenu->Remove(item);
  for (std::size_t i = 0; i < presets.size() && i < FPresetItems.size(); ++i) {
    TMenuItem* item = FPresetItems[i];
    item->Tag = presets[i];
    item->Caption = DurationCaption(presets[i]);
    FTimerMenu->Insert(i, item);
  }
}

void TMainMenu::ShowTimerLimit() {
  // Under the organization's MaxHoldMinutes the Timer offers no duration
  // beyond it, nor the end of the day while that is farther.
  unsigned most = FOptions.Policies().MaxHoldMinutes();
  for (TMenuItem* item : FPresetItems) item->Visible = most == 0 || item->Tag <= static_cast<int>(most);
  double now = FPorts.Clock.Now();
  double toMidnight = (std::floor(now) + 1.0 - now) * 1440.0;
  FEndOfDayItem->Visible = most == 0 || toMidnight <= most;
}

bool TMainMenu::StartsWithWindows() const { return FPorts.Startup.Has(AutostartName()); }
