// The tray controller's core: building and ending the tray, changing the
// mode and showing what the PC holds, following the world (the lock, the
// power source, the user's own choices), the hotkeys and the shut-down step.
#include "tray/UMain.h"

#include <algorithm>
#include <cmath>

#include "gui/UGuiBackend.h"
#include "common/UFirstError.h"
#include "common/UText.h"
#include "hotkeys/UHotkeys.h"
#include "power/UPowerWindows.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"

const std::array<TStrKey, KiwoModeCount> ModeCaptionKeys = {skOff, skKeepScreenOn, skKeepPcAwake,
                                                            skPowerSaver, skHighPerf};
const std::array<const char*, KiwoModeCount> IconFileNames = {
    "kiwo-off.ico", "kiwo-display.ico", "kiwo-system.ico", "kiwo-saver.ico", "kiwo-perf.ico"};
const std::array<TStrKey, 6> TimerCaptionKeys = {sk30m, sk1h, sk2h, sk4h, sk8h, skEndOfDay};
const std::array<int, 6> TimerMinutes = {30, 60, 120, 240, 480, 0};

namespace {
constexpr const char* BalloonTitle = "Kiwo";
}  // namespace

TKiwoMain::TKiwoMain(TApplication& App, IPowerOpsRef PowerOps, TTrayPorts Ports)
    : TForm(App), FPorts(Ports), FHolds(Ports.Processes), FEnd(Ports.Clock) {
  try {
    FSettings = std::make_unique<TKiwoSettings>(App.Title);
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
    FPowerOps = PowerOps;
    FBackend = CreatePowerBackend(*FSettings, std::move(PowerOps));
    // Before CleanExit is written: recovery reads what the last run left.
    FBackend->RecoverFromUncleanExit();
    FSettings->WriteCleanExit(false);
    FCleanExitOnFile = false;

    FTicker = Create<TTimer>();
    FTicker->SetEnabled(false);
    FTicker->SetInterval(1000);
    FTicker->OnTimer = [this](TObject* s) { Tick(s); };

    TPopupMenu* menu = Create<TPopupMenu>();
    FMenu.Build(*menu);

    FTray = Create<TTrayIcon>();
    FTray->PopUpMenu = menu;
    FTray->OnClick = nullptr;

    // Off, unless a plan an earlier run left could not be put back: then
    // the PC is in that mode by Kiwo's doing, and the tray says so.
    ShowHeldMode();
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
  } catch (...) {
    Teardown(false);
    throw;
  }
}

TKiwoMain::~TKiwoMain() { Teardown(true); }

void TKiwoMain::Teardown(bool ReportErrors) noexcept {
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
  if (FBackend && FSettings) {
    try {
      ShutDown();
    } catch (const std::exception& e) {
      if (ReportErrors && !FShutDownReported) Application().ShowException(e);
    }
  }
  FEnd.Clear();
  FBackend.reset();
  FSettings.reset();
  FreeComponents();
}

bool TKiwoMain::SetMode(TKiwoMode AMode, bool AQuiet) { return SetYours(AMode, AQuiet, false); }

bool TKiwoMain::SetYours(TKiwoMode AMode, bool AQuiet, bool KeepOnRefusal) {
  TChanging changing(FChanging);
  FRefusal = TRemoteReason::None;
  FLidRefusalJustShown = false;
  FTriggers.Resume();
  // The user may have changed the plan or power mode since Kiwo last looked:
  // the mode to leave is the one in force.
  ShowHeldMode();
  if (AMode == FYours && Wanted() == FMode) return true;
  // Not offered where the organization took them away: a hotkey, a cycle
  // or a request meets the same refusal as a greyed item.
  if (IsPlanMode(AMode) && FOptions.Policies().PlanModesDisabled()) {
    FRefusal = TRemoteReason::PlanModesOff;
    return false;
  }
  if (BatteryTooLowFor(AMode)) {
    FRefusal = TRemoteReason::BatteryLow;
    if (!AQuiet) ShowBalloon(GetString(skBatteryLow));
    return false;
  }
  TKiwoMode before = FYours;
  FYours = AMode;
  // A plan mode that waits behind a stronger hold is asked of Windows only
  // when that hold ends: one this PC can never hold is refused now, as it
  // would be then, rather than accepted and lost later.
  if (IsPlanMode(AMode) && Wanted() != AMode && !FBackend->MayHold(AMode)) {
    FYours = KeepOnRefusal ? before : kmOff;
    FRefusal = TRemoteReason::PlanUnavailable;
    if (!AQuiet) ShowBalloon(GetString(skPlanUnavailable));
    ShowHeldMode();
    return false;
  }
  // A refused mode of yours falls back to Off, as a click's always did; a
  // request keeps what was.
  return BringWanted(AQuiet, [this, before, KeepOnRefusal] { FYours = KeepOnRefusal ? before : kmOff; });
}

bool TKiwoMain::BringWanted(bool AQuiet, const std::function<void()>& GiveWay) {
  TKiwoMode target = Wanted();
  if (target == FMode) {
    ShowHeldMode();
    return true;
  }
  bool ok = false;
  try {
    // Something may be held again: a shut-down step that already ran (a
    // sign-out that did not end Kiwo) must run again at the end, and a kill
    // before then must leave the next start its recovery.
    if (FShutDownDone) {
      FSettings->WriteCleanExit(false);
      FCleanExitOnFile = false;
      FShutDownDone = false;
    }
    ok = FBackend->ApplyMode(target);
    if (!ok) {
      bool plan = target == kmPowerSaver || target == kmHighPerf;
      FRefusal = plan ? TRemoteReason::PlanUnavailable : TRemoteReason::ModeFailed;
      std::string failure = GetString(plan ? skPlanUnavailable : skModeFailed);
      GiveWay();
      // What the other holds want, else Off; Off again if that fails too.
      TKiwoMode rest = Wanted();
      if (rest == kmOff || (rest != FBackend->HeldMode() && !FBackend->ApplyMode(rest))) FBackend->ApplyMode(kmOff);
      if (!AQuiet) ShowBalloon(failure);
    } else if (FBackend->LidRefused() && !AQuiet) {
      // The mode is on; closing the lid still does what Windows says.
      ShowLidRefused();
    }
  } catch (...) {
    // A settings file that raised half-way: the tray still tells the truth
    // before the error is shown, and a hold the PC did not get is not
    // listed as if it had. Showing raises again while the file fails; the
    // first error is the one shown.
    auto show = [this] {
      try {
        ShowHeldMode();
      } catch (...) {
      }
    };
    show();
    if (Wanted() != FMode) {
      GiveWay();
      show();
    }
    throw;
  }
  ShowHeldMode();
  return ok;
}

void TKiwoMain::GiveWayToRest() {
  if (const THold* hold = StrongestHold(FYours, FHolds.Items()))
    FHolds.Remove(hold->Serial);
  else
    FYours = kmOff;
}

void TKiwoMain::ShowHeldMode() {
  // The backend follows what changed under Kiwo (the power source, the
  // user's own plan or power mode, a give-back owed) before anything is
  // shown: a lock or a click that comes before Windows' own notification
  // must not show a world Kiwo has not looked at.
  std::exception_ptr error;
  try {
    FBackend->FollowChanges();
  } catch (...) {
    error = std::current_exception();
  }
  // Whatever was asked, accepted, refused or raised, the mode shown is the
  // one the machine holds.
  FMode = FBackend->HeldMode();
  // While yours is the mode in force, it is what the PC holds: a plan the
  // user took back ends it, a display hold Windows refused shows as Keep PC
  // Awake until the backend has it again.
  if (StrongestHold(FYours, FHolds.Items()) == nullptr) FYours = FMode;
  // A plan mode may be one of the power modes, which the user can change in
  // Settings: Kiwo wants to hear of it.
  if (FMode == kmPowerSaver || FMode == kmHighPerf) Backend().WatchPowerChanges(*this, true);
  // A cycle passing a refused mode keeps the session's end for the mode it
  // lands on.
  if (FYours == kmOff && FCycling == 0) CancelSessionEnd();
  FMenu.ShowHolds(FHolds.Items());
  RefreshTray();
  UpdateTicker();
  if (error) std::rethrow_exception(error);
}

bool TKiwoMain::BatteryTooLowFor(TKiwoMode Mode) {
  int threshold = FOptions.InForce().StopBelowBattery;
  if (threshold <= 0 || !IsAwakeMode(Mode)) return false;
  TPowerStatus status = FBackend->PowerStatus();
  return status.OnBattery && status.BatteryPercent >= 0 && status.BatteryPercent < threshold;
}

void TKiwoMain::UpdateTicker() {
  // Something owed (a give-back Windows refused, a display hold refused) is
  // asked for again at each tick until it holds.
  bool owes = FBackend && FBackend->Owes();
  // The processes the holds are bound to are waited for in the message
  // loop; only those beyond what one wait holds are looked at every second.
  // A trigger's wait (a snapshot due, the schedule's next boundary) sets the
  // interval alone.
  std::vector<std::uintptr_t> processes;
  for (const THold& hold : FHolds.Items())
    if (hold.Process) processes.push_back(hold.Process.Handle());
  FTriggers.AddPausedProcesses(processes);
  bool unwatched = HandleAllocated() && !Backend().WatchProcesses(*this, processes);
  if (FEnd.Active() || FOptions.NeedsTicks() || owes || unwatched) {
    FTicker->SetInterval(1000);
    FTicker->SetEnabled(true);
  } else if (std::optional<std::uint64_t> wake = FTriggers.WakeAfter()) {
    FTicker->SetInterval(static_cast<unsigned>(std::min<std::uint64_t>(std::max<std::uint64_t>(*wake, 250), 0x7FFFFFFF)));
    FTicker->SetEnabled(true);
  } else {
    FTicker->SetEnabled(false);
  }
}

void TKiwoMain::SessionLockChanged(bool Locked) {
  // Behind a lock screen nobody sees the display: Keep Screen On holds only
  // the system until the unlock. The mode, icon and tip stay as they are.
  if (FOptions.InForce().ScreenOffWhenLocked) FBackend->LetDisplaySleep(Locked);
  ShowHeldMode();
}

void TKiwoMain::PowerStatusChanged() {
  // A change of source, of the active plan or of the power mode: a plan
  // mode follows the PC to the new source, a choice of the user's stands.
  // Each part whatever the one before it raised.
  std::exception_ptr error;
  KeepingTheFirstError(error, [this] { ShowHeldMode(); });
  KeepingTheFirstError(error, [this] { StopIfBatteryTooLow(); });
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
  FTriggers.PauseHeld();
  SetMode(kmOff, false);
}

void TKiwoMain::StopIfBatteryTooLow() {
  if (!BatteryTooLowFor(FMode)) return;
  // The user's threshold is over every hold, the programs' too: the
  // battery is theirs.
  FHolds.EndIf([](const THold& h) { return IsAwakeMode(h.Mode); });
  if (IsAwakeMode(FYours)) {
    SetMode(kmOff, true);
  } else {
    // Yours is a plan mode waiting behind the holds that just ended: it
    // keeps nothing awake and comes into force now.
    TChanging changing(FChanging);
    BringWanted(true, [this] { GiveWayToRest(); });
  }
  if (!IsAwakeMode(FMode)) ShowBalloon(GetString(skBatteryLow));
}

void TKiwoMain::PoliciesApplied() {
  FMenu.UpdateCaptions();
  if (!FOptions.Policies().PlanModesDisabled() || !IsPlanMode(FYours)) return;
  // Taken away whatever else fails: yours is Off before anything is asked
  // of Windows or written, and the plan goes back as Off gives it back.
  TChanging changing(FChanging);
  FRefusal = TRemoteReason::None;
  FYours = kmOff;
  BringWanted(true, [this] { GiveWayToRest(); });
}

void TKiwoMain::WMHotkey(std::int64_t WParam) {
  std::int32_t id = static_cast<std::int32_t>(static_cast<std::uint32_t>(WParam & 0xFFFFFFFF));
  const THotkey* hotkey = HotkeyById(id);
  if (hotkey == nullptr) return;
  if (hotkey->Action == THotkeyAction::CycleModes) {
    CycleMode();
    return;
  }
  TKiwoMode target = hotkey->Mode == FYours ? kmOff : hotkey->Mode;
  if (SetMode(target, false)) ShowModeBalloon();
}

void TKiwoMain::CycleMode() {
  // The walk goes on from the mode last tried, not from FMode, which may
  // have fallen back to Off; four tries never come back to the start.
  std::uint32_t m = FYours;
  {
    TChanging cycling(FCycling);
    for (int tries = 1; tries <= 4; ++tries) {
      m = (m + 1) % KiwoModeCount;
      if (SetMode(static_cast<TKiwoMode>(m), true)) break;
    }
  }
  if (FYours == kmOff) CancelSessionEnd();
  ShowModeBalloon();
}

void TKiwoMain::ShowModeBalloon() {
  // An awake mode Windows let on without its lid part says so instead, the
  // first time in this run.
  if (FBackend->LidRefused() && IsAwakeMode(FMode) && (!FLidRefusalShown || FLidRefusalJustShown)) {
    ShowLidRefused();
    return;
  }
  ShowBalloon(GetString(ModeCaptionKeys[FMode]));
}

void TKiwoMain::ShowLidRefused() {
  // Once a run: the same refusal at every awake mode tells nothing new.
  if (FLidRefusalShown) return;
  FLidRefusalShown = true;
  FLidRefusalJustShown = true;
  ShowBalloon(GetString(skLidRefused));
}

void TKiwoMain::ShowBalloon(const std::string& Text) {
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
    ShutDown();
  } catch (...) {
    ShowHeldMode();
    throw;
  }
  ShowHeldMode();
}

void TKiwoMain::RegisterHotkeysAndReport() {
  std::string unknown;
  std::array<bool, HotkeyCount> works{};
  const std::array<std::string, HotkeyCount>& texts = FOptions.InForce().Hotkeys;
  std::string failed = RegisterHotkeys(FPorts.Hotkeys, Handle(), texts, &works, &unknown);
  FMenu.ShowHotkeys(texts, works);
  // One balloon: a typo first, then what other programs hold.
  std::string text;
  if (!unknown.empty()) text = FormatOne(GetString(skHotkeyUnknown), unknown);
  if (!failed.empty()) text += (text.empty() ? "" : "\r\n") + FormatOne(GetString(skHotkeyConflict), failed);
  if (!text.empty()) ShowBalloon(text);
}

void TKiwoMain::ShutDown() {
  // The triggers wait also when the step is done already: a mode asked for
  // since (and refused) woke them.
  FTriggers.Shutdown();
  if (FShutDownDone) return;
  // Marked done only once every step got through: a step that raised is
  // tried again by the next call (the destructor, at the latest).
  // Kiwo lets go of everything: the programs' and the triggers' holds end
  // with it.
  FHolds.Clear();
  bool released = FBackend->ReleaseAll();
  // Clean only with nothing left to put back: no plan, no power mode (one
  // kept for the other power source goes back at the next start there).
  // The records and CleanExit in one write, so that no kill comes between.
  bool clean = !FBackend->HoldsRecords();
  FSettings->WriteRecords(FBackend->Records(), clean);
  FCleanExitOnFile = clean;
  // A plan Windows refused to put back is asked for once more at the end;
  // the next start tries again after that.
  FShutDownDone = released;
}

void TKiwoMain::ReleaseAll() {
  TChanging changing(FChanging);
  FTriggers.PauseHeld();
  FHolds.Clear();
  // Off also when yours is Off already: the programs' holds went.
  FYours = kmOff;
  BringWanted(false, [] {});
}

void TKiwoMain::EndSessionAfter(int Minutes) {
  // The menu is a snapshot taken when it opened: the mode may have turned
  // Off (a hotkey, an expiring timer) before this click arrived.
  if (FYours == kmOff) return;
  if (Minutes == 0)
    FEnd.AtEndOfDay();
  else
    FEnd.AfterMinutes(static_cast<std::uint64_t>(Minutes));
  FMenu.ShowSessionEnd(true);
  UpdateTicker();
  RefreshTray();
}

void TKiwoMain::CancelSessionEnd() {
  FEnd.Clear();
  FMenu.ShowSessionEnd(false);
  UpdateTicker();
  RefreshTray();
}

void TKiwoMain::ProcessEnded() {
  // What the tick does for a process it looks at.
  DropEndedHolds();
  UpdateTip();
}

void TKiwoMain::Tick(TObject*) {
  // Each part whatever the one before it raised (a settings file that
  // cannot be written raises at every look): a session's end still comes,
  // a program's end is still heard. A request inside it is answered
  // "busy", or the tick's end would undo what it was told.
  TChanging changing(FChanging);
  std::exception_ptr error;
  KeepingTheFirstError(error, [this] { FOptions.Tick(); });
  KeepingTheFirstError(error, [this] { DropEndedHolds(); });
  KeepingTheFirstError(error, [this] { FTriggers.Tick(); });
  KeepingTheFirstError(error, [this] {
    if (FEnd.Active() && FEnd.Reached()) {
      CancelSessionEnd();
      SetMode(kmOff, false);
      ShowBalloon(GetString(skTimerExpired));
    } else {
      UpdateTip();
    }
  });
  if (error) std::rethrow_exception(error);
}

void TKiwoMain::DropEndedHolds() {
  TChanging changing(FChanging);
  // A look at the world that raises (a settings file that cannot be
  // written) must not keep a hold whose process ended: its error is shown
  // once the holds have followed.
  std::exception_ptr looked;
  KeepingTheFirstError(looked, [this] { ShowHeldMode(); });
  // A program's hold ends with its process; the PC gets what the rest want.
  auto programs = [this] {
    return std::count_if(FHolds.Items().begin(), FHolds.Items().end(),
                         [](const THold& h) { return h.Owner == THoldOwner::Program; });
  };
  std::ptrdiff_t programsBefore = programs();
  TKiwoMode before = FMode;
  bool triggerEnded = false;
  bool dropped = FHolds.DropEnded(triggerEnded);
  if (FTriggers.DropEndedPauses()) triggerEnded = true;
  // A trigger's program ended: the triggers look at the world before
  // anything is let go, so that another program of its list holds on with
  // no gap. They bring what is wanted into force and say their change.
  if (triggerEnded) FTriggers.Evaluate(true);
  if (dropped) {
    BringWanted(true, [this] { GiveWayToRest(); });
    // A trigger's end says so only where the user asked for its balloons.
    if (FMode != before && programs() < programsBefore)
      ShowBalloon(GetString(skProcessEnded));
    else if (!triggerEnded)
      FTriggers.SayChange(before);
  }
  // A hold by name may have moved on to another process of that name: the
  // wait is for the processes held now.
  UpdateTicker();
  if (looked) std::rethrow_exception(looked);
}

bool TKiwoMain::SessionEndActive() const { return FEnd.Active(); }

std::int64_t TKiwoMain::SecondsLeft() const { return FEnd.SecondsLeft(); }

void TKiwoMain::UpdateTip() {
  std::string tip = "Kiwo \xE2\x80\x94 " + GetString(ModeCaptionKeys[FMode]);
  std::int64_t s = FEnd.SecondsLeft();
  // What holds the PC: a program's hold in force, or yours with its end.
  const THold* hold = StrongestHold(FYours, FHolds.Items());
  if (hold != nullptr && hold->Mode == FMode && hold->Owner == THoldOwner::Trigger) {
    // "Kiwo — Keep PC Awake — while obs64.exe runs"
    tip += " \xE2\x80\x94 " + hold->Who;
  } else if (hold != nullptr && hold->Mode == FMode) {
    tip += " (" + (hold->Who == hold->EndLabel() ? hold->Who : hold->Who + ", " + hold->EndLabel()) + ")";
  } else if (s >= 0) {
    tip += " (" + HoursMinutesSeconds(static_cast<std::uint64_t>(s)) + " " + GetString(skLeft) + ")";
  }
  FTray->SetHint(tip);
}

void TKiwoMain::RefreshTray() {
  FMenu.ShowMode(FMode, FYours != kmOff);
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

