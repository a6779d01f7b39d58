// The tray controller's core: building and ending the tray, showing what
// the PC holds, handing the world's events (the lock, the power source, a
// process's end, the clock) to the arbiter and the parts, the hotkeys.
#include "tray/UMain.h"

#include <algorithm>
#include <cmath>

#include "gui/UGuiBackend.h"
#include "common/UFirstError.h"
#include "common/UText.h"
#include "hotkeys/UHotkeys.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "tray/UTimerEnd.h"

namespace {
constexpr const char* BalloonTitle = "Kiwo";
}  // namespace

TKiwoMain::TKiwoMain(TApplication& App, IPowerOpsRef PowerOps, TTrayPorts Ports)
    : TForm(App),
      FPorts(Ports),
      FSettings(std::make_unique<TKiwoSettings>(App.Title)),
      FArbiter(*FSettings, FPorts.Processes, FPorts.Clock, *this) {
  try {
    // Writes killed half-way leave their temporaries behind for ever.
    RemoveStaleTemporaries(FSettings->IniPath);
    // Watched before the first reading: a policy Group Policy writes at
    // sign-in, or a save made while Kiwo starts, comes after an armed
    // watch and is heard; one armed after the reading would lose it. A
    // settings file that is a link (into a folder of dotfiles) is saved
    // where the link points: that folder is the one that changes.
    Backend().WatchPolicies(*this, true);
    Backend().WatchFolder(*this, ExtractFilePath(ResolveLinks(FSettings->IniPath)));
    bool firstRun = FOptions.Load();
    SetLanguage(FOptions.InForce().Language);
    FArbiter.Start(std::move(PowerOps));

    FTicker = Create<TTimer>();
    FTicker->SetEnabled(false);
    FTicker->SetInterval(1000);
    FTicker->OnTimer = [this](TObject* s) { Tick(s); };

    TPopupMenu* menu = Create<TPopupMenu>();
    FMenu.Build(*menu);

    FRequests.OnOpenSettings = [this] { OpenSettings(); };
    FSettingsWindow.StartsWithWindows = [this] { return FMenu.StartsWithWindows(); };
    FSettingsWindow.ChangeStartWithWindows = [this] { FMenu.ChangeStartWithWindows(); };
    FTray = Create<TTrayIcon>();
    FTray->PopUpMenu = menu;
    FTray->OnClick = nullptr;
    FTray->OnBalloonClick = [this](TObject*) { ReminderClicked(); };

    // Off, unless a plan an earlier run left could not be put back: then
    // the PC is in that mode by Kiwo's doing, and the tray says so.
    FArbiter.Look();
    FTray->Show();
    // The very first start (no settings file yet, or an empty one made for
    // a portable copy): a new icon often waits in the overflow, and nothing
    // else says where Kiwo is or that its menu is on a right-click.
    if (firstRun) ShowBalloon(GetString(skFirstRun));
    RegisterHotkeysAndReport();

    FOptions.StartWatching();
    // A trigger that holds at start takes effect at start.
    FTriggers.Configure(FOptions.TriggersOnFile());
    Backend().WatchPowerChanges(*this, false);
    // The programs' holds the last run had, where their processes still
    // run: a crash or an Exit does not forget them. A record that cannot be
    // read keeps nothing from starting.
    try {
      FArbiter.TakeBackProgramHolds();
    } catch (const std::exception&) {
    }
    // Last: a request is answered only by a tray that is whole. A program
    // that made the channel's name first keeps the command line from this
    // tray; kiwo.com then names it and refuses to speak to it.
    Backend().ServeChannel(*this, true);
  } catch (...) {
    Teardown(false);
    throw;
  }
}

TKiwoMain::~TKiwoMain() { Teardown(true); }

void TKiwoMain::Teardown(bool ReportErrors) noexcept {
  FSettingsWindow.Close();
  // No request comes in while Kiwo lets go; the holding connections break,
  // and their programs offer their holds to the next tray.
  Backend().ServeChannel(*this, false);
  // Armed before the window existed: let go whether it exists or not.
  Backend().WatchFolder(*this, std::string());
  Backend().WatchPolicies(*this, false);
  if (HandleAllocated()) {
    UnregisterHotkeys(FPorts.Hotkeys, Handle());
    Backend().WatchDesktop(*this, false, {});
    Backend().WatchProcesses(*this, {});
    Backend().WakeAt(*this, std::nullopt);
    Backend().UnwatchSessionLock(*this);
    Backend().UnwatchPowerStatus(*this);
    Backend().UnwatchPowerChanges(*this);
  }
  if (FArbiter.Started()) {
    try {
      ShutDown();
    } catch (const std::exception& e) {
      if (ReportErrors && !FShutDownReported) Application().ShowException(e);
    }
  }
  FArbiter.Close();
  FreeComponents();
}

bool TKiwoMain::SetMode(TKiwoMode AMode, bool AQuiet) {
  FLidRefusalJustShown = false;
  return FArbiter.AskYours(AMode, AQuiet, false);
}

void TKiwoMain::HeldChanged() {
  // A new end arms the reminder with its own span.
  Remind(false);
  FMenu.ShowTimer(FArbiter.TimerEnd().Active());
  FMenu.ShowHolds(FArbiter.Holds().Items());
  RefreshTray();
  UpdateTicker();
}

void TKiwoMain::WatchPowerModes() { Backend().WatchPowerChanges(*this, true); }

void TKiwoMain::OptionsChanged() { FMenu.ShowOptions(FOptions.InForce(), FOptions.BatteryThreshold()); }

void TKiwoMain::CaptionsChanged() {
  FMenu.UpdateCaptions();
  UpdateTip();
  FSettingsWindow.Refresh();
}

void TKiwoMain::HotkeysChanged() {
  UnregisterHotkeys(FPorts.Hotkeys, Handle());
  RegisterHotkeysAndReport();
}

void TKiwoMain::SessionLockChanged(bool Locked) {
  // Behind a lock screen nobody sees the display: Keep Screen On holds only
  // the system until the unlock. The mode, icon and tip stay as they are.
  if (FOptions.InForce().ScreenOffWhenLocked)
    FArbiter.LetDisplaySleep(Locked);
  else
    FArbiter.Look();
}

void TKiwoMain::PowerStatusChanged() {
  // A change of source, of the active plan or of the power mode: a plan
  // mode follows the PC to the new source, a choice of the user's stands.
  // Each part whatever the one before it raised.
  std::exception_ptr error;
  KeepingTheFirstError(error, [this] { FArbiter.Look(); });
  KeepingTheFirstError(error, [this] { FArbiter.StopIfBatteryTooLow(); });
  // "Only when plugged in" follows the source.
  KeepingTheFirstError(error, [this] { FTriggers.Evaluate(false); });
  if (error) std::rethrow_exception(error);
}

void TKiwoMain::DesktopChanged(bool WatchedProgram) {
  // A window shown by a program already held for costs no snapshot.
  FTriggers.Evaluate(WatchedProgram && FTriggers.SnapshotDue());
}

void TKiwoMain::TimeChanged() {
  FTriggers.Woken();
  FTriggers.Evaluate(true);
}

void TKiwoMain::OffByHand() {
  FArbiter.EndTriggersByHand();
  SetMode(kmOff, false);
}

void TKiwoMain::WMHotkey(std::int64_t WParam) {
  std::int32_t id = static_cast<std::int32_t>(static_cast<std::uint32_t>(WParam & 0xFFFFFFFF));
  const THotkey* hotkey = HotkeyById(id);
  if (hotkey == nullptr) return;
  if (hotkey->Action == THotkeyAction::CycleModes) {
    CycleMode();
    return;
  }
  TKiwoMode target = hotkey->Mode == Yours() ? kmOff : hotkey->Mode;
  if (SetMode(target, false)) {
    ShowModeBalloon();
  } else if (FArbiter.Refusal() == TRemoteReason::ModeNotAllowed || FArbiter.Refusal() == TRemoteReason::PlanModesOff) {
    // As the greyed item says it.
    ShowBalloon(GetString(ModeCaptionKeys[target]) + " " + GetString(skSetByOrganization));
  }
}

void TKiwoMain::CycleMode() {
  // The walk goes on from the mode last tried, not from the mode held, which may
  // have fallen back to Off; four tries never come back to the start.
  std::uint32_t m = Yours();
  {
    auto cycling = FArbiter.Cycling();
    for (int tries = 1; tries <= 4; ++tries) {
      m = (m + 1) % KiwoModeCount;
      if (SetMode(static_cast<TKiwoMode>(m), true)) break;
    }
  }
  if (Yours() == kmOff) CancelTimer();
  ShowModeBalloon();
}

void TKiwoMain::ShowModeBalloon() {
  // An awake mode Windows let on without its lid part says so instead, the
  // first time in this run.
  if (FArbiter.Backend().LidRefused() && IsAwakeMode(Mode()) && (!FLidRefusalShown || FLidRefusalJustShown)) {
    ShowLidRefused();
    return;
  }
  ShowBalloon(GetString(ModeCaptionKeys[Mode()]));
}

void TKiwoMain::ShowLidRefused() {
  // Once a run: the same refusal at every awake mode tells nothing new.
  if (FLidRefusalShown) return;
  FLidRefusalShown = true;
  FLidRefusalJustShown = true;
  ShowBalloon(GetString(skLidRefused));
}

void TKiwoMain::ShowBalloon(const std::string& Text) {
  // A click on this balloon is no click on the reminder before it.
  FReminderShown = false;
  FTray->BalloonTitle = BalloonTitle;
  FTray->BalloonHint = Text;
  FTray->ShowBalloonHint();
}

void TKiwoMain::ExitClick(TObject*) {
  // Exit ends Kiwo whatever the shut-down step met. A failure is shown now,
  // while the message loop still runs (a box raised after the quit message
  // would close at once); the destructor then tries the unfinished step
  // again without a second box, and CleanExit stays "0" for the next start.
  try {
    ShutDown();
  } catch (const std::exception& e) {
    FShutDownReported = true;
    Application().ShowException(e);
  }
  Application().Terminate();
}

void TKiwoMain::EndSession() {
  // Kiwo may live on for a while after this: the tray shows what is held
  // now, also when the step raised.
  try {
    ShutDown(true);
  } catch (...) {
    FArbiter.Look();
    throw;
  }
  FArbiter.Look();
}

void TKiwoMain::RegisterHotkeysAndReport() {
  std::string unknown;
  std::array<bool, HotkeyCount> works{};
  const std::array<std::string, HotkeyCount>& texts = FOptions.InForce().Hotkeys;
  std::string failed = RegisterHotkeys(FPorts.Hotkeys, Handle(), texts, &works, &unknown);
  FMenu.ShowHotkeys(texts, works);
  FHotkeysWork = works;
  FSettingsWindow.Refresh();
  // One balloon: a typo first, then what other programs hold.
  std::string text;
  if (!unknown.empty()) text = FormatOne(GetString(skHotkeyUnknown), unknown);
  if (!failed.empty()) text += (text.empty() ? "" : "\r\n") + FormatOne(GetString(skHotkeyConflict), failed);
  if (!text.empty()) ShowBalloon(text);
}

void TKiwoMain::ShutDown(bool Tell) { FArbiter.ShutDown(Tell); }

void TKiwoMain::ReleaseAll() { FArbiter.EndAll(false); }

void TKiwoMain::EndModeAfter(int Minutes) {
  // The menu is a snapshot taken when it opened: the mode may have turned
  // Off (a hotkey, an expiring timer) before this click arrived.
  if (Yours() == kmOff) return;
  if (Minutes == 0)
    FArbiter.EndYoursAtEndOfDay();
  else
    FArbiter.EndYoursAfterSeconds(static_cast<std::uint64_t>(Minutes) * 60u);
}

void TKiwoMain::CancelTimer() { FArbiter.ClearTimer(); }

void TKiwoMain::EndModeAtChosenTime() {
  if (Yours() == kmOff) return;
  // The box starts at the next whole hour but one, a time most often meant.
  TCivilTime now = DaysToCivilTime(FPorts.Clock.Now());
  unsigned initial = ((now.Hour + 2) % 24) * 60;
  std::optional<unsigned> at = Backend().AskClockTime("Kiwo", GetString(skUntilPrompt), GetString(skCancel), initial);
  // The box ran its own loop: the mode may have ended meanwhile.
  if (!at || Yours() == kmOff) return;
  FArbiter.EndYoursAtClockTime(*at);
}

void TKiwoMain::ExtendTimer(int Minutes) {
  // A snapshot's click: the end may have come, or been cancelled, since
  // the menu opened. Then there is nothing to extend.
  const TTimerEnd& end = FArbiter.TimerEnd();
  if (Yours() == kmOff || !end.Active() || Minutes <= 0) return;
  THoldArbiter::TGuard extending(FExtending);
  FArbiter.EndYoursAfterSeconds(static_cast<std::uint64_t>(end.SecondsLeft()) +
                                static_cast<std::uint64_t>(Minutes) * 60u);
}

void TKiwoMain::ProcessEnded() {
  // What the tick does for a process it looks at.
  DropEndedHolds();
  UpdateTip();
}

std::string TKiwoMain::EndedLabel(const std::vector<std::pair<std::uint64_t, std::string>>& Before,
                                  std::uint64_t InForceSerial) const {
  auto gone = [this](std::uint64_t Serial) {
    return std::none_of(Holds().Items().begin(), Holds().Items().end(),
                        [Serial](const THold& h) { return h.Serial == Serial; });
  };
  for (const auto& [serial, label] : Before)
    if (serial == InForceSerial && gone(serial)) return label;
  for (const auto& [serial, label] : Before)
    if (gone(serial)) return label;
  return std::string();
}

void TKiwoMain::DropEndedHolds() {
  auto changing = FArbiter.ChangeUnderWay();
  // A look at the world that raises (a settings file that cannot be
  // written) must not keep a hold whose process ended: its error is shown
  // once the holds have followed.
  std::exception_ptr looked;
  KeepingTheFirstError(looked, [this] { FArbiter.Look(); });
  // A program's hold ends with its process; the PC gets what the rest want.
  auto programs = [this] { return FArbiter.Holds().Count(THoldOwner::Program); };
  std::size_t programsBefore = programs();
  // The process the balloon names: the hold in force if it ended, whose
  // end turned the mode off, else the first program's hold that ended (a
  // hold by name may move on to another process of that name and stay).
  const THold* inForce = FArbiter.InForce();
  std::uint64_t inForceSerial = inForce != nullptr ? inForce->Serial : 0;
  std::vector<std::pair<std::uint64_t, std::string>> labels;
  for (const THold& h : FArbiter.Holds().Items())
    if (h.Owner == THoldOwner::Program) labels.emplace_back(h.Serial, h.EndLabel());
  TKiwoMode before = Mode();
  bool triggerEnded = false;
  bool dropped = FArbiter.DropEnded(triggerEnded);
  if (FTriggers.DropEndedPauses()) triggerEnded = true;
  // A trigger's program ended: the triggers look at the world before
  // anything is let go, so that another program of its list holds on with
  // no gap. They bring what is wanted into force and say their change.
  if (triggerEnded) FTriggers.Evaluate(true);
  if (dropped) {
    FArbiter.Settle(true);
    // A trigger's end says so only where the user asked for its balloons.
    if (Mode() != before && programs() < programsBefore)
      ShowBalloon(FormatOne(GetString(skProcessEnded), EndedLabel(labels, inForceSerial)));
    else if (!triggerEnded)
      FTriggers.SayChange(before);
  }
  // A hold by name may have moved on to another process of that name: the
  // wait is for the processes held now.
  UpdateTicker();
  if (looked) std::rethrow_exception(looked);
}

bool TKiwoMain::TimerActive() const { return FArbiter.TimerEnd().Active(); }

std::int64_t TKiwoMain::SecondsLeft() const { return FArbiter.TimerEnd().SecondsLeft(); }

void TKiwoMain::UpdateTip() {
  if (FTray == nullptr) return;
  TKiwoMode mode = Mode();
  std::string tip = "Kiwo \xE2\x80\x94 " + GetString(ModeCaptionKeys[mode]);
  std::int64_t s = FArbiter.TimerEnd().SecondsLeft();
  // What holds the PC: a program's hold in force, or yours with its end.
  const THold* hold = FArbiter.InForce();
  if (hold != nullptr && hold->Mode == mode && hold->Owner == THoldOwner::Trigger) {
    // "Kiwo — Keep PC Awake — while obs64.exe runs"
    tip += " \xE2\x80\x94 " + hold->Who;
  } else if (hold != nullptr && hold->Mode == mode) {
    tip += " (" + (hold->Who == hold->EndLabel() ? hold->Who : hold->Who + ", " + hold->EndLabel()) + ")";
  } else if (s >= 0) {
    tip += " (" + HoursMinutesSeconds(static_cast<std::uint64_t>(s)) + " " + GetString(skLeft) + ")";
  }
  FTray->SetHint(tip);
}

void TKiwoMain::RefreshTray() {
  if (FTray == nullptr) return;
  FMenu.ShowMode(Mode(), Yours() != kmOff);
  // The icon is loaded again only when it changes: a refresh that shows
  // the same mode costs nothing.
  // The glyph for the taskbar's theme; a folder of icons without one (a
  // copy from before they followed it) has the mode's icon alone.
  std::string base = IconFolder() + IconFileNames[Mode()];
  std::string path = SubText(base, 0, base.size() - 4) + (Backend().TaskbarLight() ? "-light.ico" : "-dark.ico");
  if (!FileExists(path)) path = base;
  if (path != FIconShown && FileExists(path)) {
    LoadTrayIcon(path);
    FIconShown = path;
  }
  UpdateTip();
}

std::string TKiwoMain::IconFolder() const {
  std::string dir = ExeFolder();
  std::string assets = dir + "Assets" + PathDelim;
  if (FileExists(assets + "kiwo-off-dark.ico") || FileExists(assets + "kiwo-off.ico")) return assets;
  return dir + "assets" + PathDelim + "tray" + PathDelim;
}

void TKiwoMain::LoadTrayIcon(const std::string& Path) {
  int size = Backend().SmallIconSize();
  TIconHandle handle = Backend().LoadIconFile(Path, size);
  if (handle != 0) FTray->SetIcon(handle);
}

