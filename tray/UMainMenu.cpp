// The tray controller's menu, its items' clicks, the session end's tick,
// and what the tray shows: the mark, the icon and the tip.
#include <cmath>

#include "common/UText.h"
#include "gui/UGuiBackend.h"
#include "hotkeys/UHotkeys.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "tray/UMain.h"
#include "UVersion.h"

void TKiwoMain::BuildMenu() {
  TMenuItem& root = FMenu->Items();
  for (std::uint32_t m = kmOff; m < KiwoModeCount; ++m) {
    TKiwoMode mode = static_cast<TKiwoMode>(m);
    TMenuItem* item = FMenu->NewItem();
    item->Caption = GetString(ModeCaptionKeys[mode]);
    item->Tag = static_cast<std::intptr_t>(m);
    item->RadioItem = true;
    item->GroupIndex = 1;
    item->OnClick = [this](TObject* s) { ModeItemClick(s); };
    FModeItems[m] = item;
    root.Add(item);
    if (mode == kmKeepPcAwake) root.Add(NewSeparator());
  }
  // While programs hold the PC: a line for each, and "Release all". The
  // lines come and go with the holds.
  FHeldBySeparator = NewSeparator();
  root.Add(FHeldBySeparator);
  FReleaseAllItem = FMenu->NewItem();
  FReleaseAllItem->OnClick = [this](TObject* s) { ReleaseAllClick(s); };
  root.Add(FReleaseAllItem);
  root.Add(NewSeparator());

  FTimerMenu = FMenu->NewItem();
  FTimerMenu->Caption = GetString(skTimer);
  FTimerMenu->Enabled = false;
  for (std::size_t i = 0; i < TimerCaptionKeys.size(); ++i) {
    TMenuItem* item = FMenu->NewItem();
    item->Caption = GetString(TimerCaptionKeys[i]);
    item->Tag = TimerMinutes[i];
    item->OnClick = [this](TObject* s) { TimerItemClick(s); };
    FTimerMenu->Add(item);
  }
  FTimerMenu->Add(NewSeparator());
  FCancelItem = FMenu->NewItem();
  FCancelItem->Caption = GetString(skCancelTimer);
  FCancelItem->Enabled = false;
  FCancelItem->OnClick = [this](TObject* s) { CancelTimer(s); };
  FTimerMenu->Add(FCancelItem);
  root.Add(FTimerMenu);

  root.Add(NewSeparator());
  FOptionsMenu = FMenu->NewItem();
  auto addOption = [this](TMenuItem*& Item, void (TKiwoMain::*Click)(TObject*)) {
    Item = FMenu->NewItem();
    Item->OnClick = [this, Click](TObject* s) { (this->*Click)(s); };
    FOptionsMenu->Add(Item);
  };
  addOption(FScreenOffItem, &TKiwoMain::ScreenOffClick);
  addOption(FBatteryItem, &TKiwoMain::StopBelowBatteryClick);
  addOption(FLidItem, &TKiwoMain::LidClosedClick);
  FOptionsMenu->Add(NewSeparator());
  addOption(FEditItem, &TKiwoMain::EditSettingsClick);
  root.Add(FOptionsMenu);
  FAutostartItem = FMenu->NewItem();
  FAutostartItem->OnClick = [this](TObject* s) { AutostartClick(s); };
  root.Add(FAutostartItem);
  FAboutItem = FMenu->NewItem();
  FAboutItem->OnClick = [this](TObject* s) { AboutClick(s); };
  root.Add(FAboutItem);
  FExitItem = FMenu->NewItem();
  FExitItem->OnClick = [this](TObject* s) { ExitClick(s); };
  root.Add(FExitItem);
  UpdateCaptions();
}

void TKiwoMain::UpdateCaptions() {
  UpdateModeCaptions();
  FTimerMenu->Caption = GetString(skTimer);
  for (std::size_t i = 0; i < TimerCaptionKeys.size(); ++i)
    FTimerMenu->Items()[i]->Caption = GetString(TimerCaptionKeys[i]);
  FCancelItem->Caption = GetString(skCancelTimer);
  FOptionsMenu->Caption = GetString(skOptions);
  FScreenOffItem->Caption = GetString(skScreenOffWhenLocked);
  FLidItem->Caption = GetString(skLidClosedStaysAwake);
  FEditItem->Caption = GetString(skEditSettings);
  UpdateAutostartItem();
  FAboutItem->Caption = GetString(skAbout);
  FExitItem->Caption = GetString(skExit);
  FReleaseAllItem->Caption = GetString(skReleaseAll);
  UpdateOptionItems();
  UpdateHeldByItems();
}

void TKiwoMain::UpdateOptionItems() {
  FScreenOffItem->SetChecked(FUser.ScreenOffWhenLocked);
  FBatteryItem->Caption = FormatOne(GetString(skStopBelowBattery), std::to_string(FBatteryThreshold));
  FBatteryItem->SetChecked(FUser.StopBelowBattery > 0);
  FLidItem->SetChecked(FUser.LidClosedStaysAwake);
}

std::string TKiwoMain::HotkeyTextFor(TKiwoMode Mode) const {
  for (const THotkey& hotkey : HotkeyTable) {
    std::size_t i = static_cast<std::size_t>(hotkey.Id - 1);
    if (hotkey.Action == THotkeyAction::ToggleMode && hotkey.Mode == Mode && FHotkeyWorks[i]) return FUser.Hotkeys[i];
  }
  return std::string();
}

void TKiwoMain::UpdateHeldByItems() {
  const std::vector<THold>& holds = FHolds.Items();
  TMenuItem& root = FMenu->Items();
  while (FHeldByItems.size() < holds.size()) {
    TMenuItem* item = FMenu->NewItem();
    // A line to read: a program's hold ends with its program, or with
    // "Release all".
    item->Enabled = false;
    const std::vector<TMenuItem*>& items = root.Items();
    root.Insert(static_cast<std::size_t>(std::find(items.begin(), items.end(), FReleaseAllItem) - items.begin()), item);
    FHeldByItems.push_back(item);
  }
  for (std::size_t i = 0; i < FHeldByItems.size(); ++i) {
    FHeldByItems[i]->Visible = i < holds.size();
    if (i >= holds.size()) continue;
    const THold& hold = holds[i];
    std::string what = hold.Who + " \xE2\x80\x94 " + GetString(ModeCaptionKeys[hold.Mode]);
    if (hold.Who != hold.EndLabel()) what += ", " + hold.EndLabel();
    FHeldByItems[i]->Caption = FormatOne(GetString(skAlsoHeldBy), what);
  }
  FHeldBySeparator->Visible = !holds.empty();
  FReleaseAllItem->Visible = !holds.empty();
}

void TKiwoMain::ReleaseAllClick(TObject*) {
  FHolds.Clear();
  // Off also when yours is Off already: the programs' holds went.
  FYours = kmOff;
  BringWanted(false, [] {});
}

void TKiwoMain::UpdateModeCaptions() {
  for (std::uint32_t m = kmOff; m < KiwoModeCount; ++m) {
    TKiwoMode mode = static_cast<TKiwoMode>(m);
    std::string hotkey = HotkeyTextFor(mode);
    FModeItems[m]->Caption = GetString(ModeCaptionKeys[mode]) + (hotkey.empty() ? "" : "\t" + hotkey);
  }
}

TMenuItem* TKiwoMain::NewSeparator() {
  TMenuItem* item = FMenu->NewItem();
  item->Caption = "-";
  return item;
}

void TKiwoMain::ModeItemClick(TObject* Sender) {
  auto* item = static_cast<TMenuItem*>(Sender);
  SetMode(static_cast<TKiwoMode>(item->Tag), false);
}

bool TKiwoMain::InstalledCopy() const {
  std::string installed = FPorts.Startup.InstalledProgram();
  return !installed.empty() && SamePath(installed, ExePath());
}

std::string TKiwoMain::AutostartName() const {
  // The installer's entry is "Kiwo"; a copy of its own (from the zip, or
  // portable) has one that names it, so that two copies, or an installed
  // one beside, never take each other's.
  return InstalledCopy() ? "Kiwo" : "Kiwo (" + ExePath() + ")";
}

void TKiwoMain::UpdateAutostartItem() {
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

void TKiwoMain::AutostartClick(TObject*) {
  std::string name = AutostartName();
  std::string command = "\"" + ExePath() + "\"";
  if (!ConfigPath.empty()) command += " --config \"" + ExpandFileName(ConfigPath) + "\"";
  if (InstalledCopy()) {
    // The installer writes the Run entry and the Startup Apps page is where
    // the user switches it off; one removed by hand is added again first,
    // so that the page can list it.
    if (!FPorts.Startup.Has(name)) FPorts.Startup.Add(name, command);
    OpenURL(Application(), StartupAppsPage);
    return;
  }
  // A copy the installer does not know: the item adds its entry and takes
  // it away, before the folder is moved or deleted.
  if (FPorts.Startup.Has(name))
    FPorts.Startup.Remove(name);
  else
    FPorts.Startup.Add(name, command);
  UpdateAutostartItem();
}

void TKiwoMain::AboutClick(TObject*) {
  // The version is a line of its own, the same in every language.
  std::string body = GetString(skAboutBody) + "\r\n\r\nVersion " + KIWO_DISPLAY_VERSION;
  if (MessageDlg(Application(), "Kiwo", body, TMsgDlgType::mtInformation, mbYes | mbClose, 0) == mrYes)
    OpenURL(Application(), KiwoWebSite);
}

void TKiwoMain::TimerItemClick(TObject* Sender) {
  // The menu is a snapshot taken when it opened: the mode may have turned
  // Off (a hotkey, an expiring timer) before this click arrived.
  if (FYours == kmOff) return;
  std::intptr_t minutes = static_cast<TMenuItem*>(Sender)->Tag;
  if (minutes == 0)
    FEnd.AtEndOfDay();
  else
    FEnd.AfterMinutes(static_cast<std::uint64_t>(minutes));
  FCancelItem->Enabled = true;
  UpdateTicker();
  RefreshTray();
}


void TKiwoMain::CancelTimer(TObject*) {
  FEnd.Clear();
  FCancelItem->Enabled = false;
  UpdateTicker();
  RefreshTray();
}

void TKiwoMain::Tick(TObject*) {
  if (FLockWatchPending) WatchSessionLock();
  if (FReloadPending && FPorts.Clock.GetTickCount64() >= FReloadDue) {
    FReloadPending = false;
    UpdateTicker();
    ReloadSettings();
  }
  ShowHeldMode();
  // A program's hold ends with its process; the PC gets what the rest want.
  if (FHolds.DropEnded()) {
    TKiwoMode before = FMode;
    BringWanted(true, [this] { GiveWayToRest(); });
    UpdateTicker();
    if (FMode != before) ShowBalloon(GetString(skProcessEnded));
  }
  if (FEnd.Active() && FEnd.Reached()) {
    CancelTimer(nullptr);
    SetMode(kmOff, false);
    ShowBalloon(GetString(skTimerExpired));
  } else {
    UpdateTip();
  }
}

bool TKiwoMain::SessionEndActive() const { return FEnd.Active(); }

std::int64_t TKiwoMain::SecondsLeft() const { return FEnd.SecondsLeft(); }

void TKiwoMain::UpdateTip() {
  std::string tip = "Kiwo \xE2\x80\x94 " + GetString(ModeCaptionKeys[FMode]);
  std::int64_t s = FEnd.SecondsLeft();
  // What holds the PC: a program's hold in force, or yours with its end.
  if (const THold* hold = StrongestHold(FYours, FHolds.Items()); hold != nullptr && hold->Mode == FMode) {
    tip += " (" + (hold->Who == hold->EndLabel() ? hold->Who : hold->Who + ", " + hold->EndLabel()) + ")";
  } else if (s >= 0) {
    tip += " (" + HoursMinutesSeconds(static_cast<std::uint64_t>(s)) + " " + GetString(skLeft) + ")";
  }
  FTray->SetHint(tip);
}

void TKiwoMain::RefreshTray() {
  FModeItems[FMode]->SetChecked(true);
  // The icon is loaded again only when it changes: a refresh that shows
  // the same mode costs nothing.
  std::string path = IconFolder() + IconFileNames[FMode];
  if (path != FIconShown && FileExists(path)) {
    LoadTrayIcon(path);
    FIconShown = path;
  }
  UpdateTip();
}

std::string TKiwoMain::IconFolder() const {
  std::string dir = ExeFolder();
  std::string assets = dir + "Assets" + PathDelim;
  if (FileExists(assets + "kiwo-off.ico")) return assets;
  return dir + "assets" + PathDelim + "tray" + PathDelim;
}

void TKiwoMain::LoadTrayIcon(const std::string& Path) {
  int size = Backend().SmallIconSize();
  TIconHandle handle = Backend().LoadIconFile(Path, size);
  if (handle != 0) FTray->SetIcon(handle);
}

