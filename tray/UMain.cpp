#include "tray/UMain.h"

#include <algorithm>
#include <cmath>

#include "gui/UGuiBackend.h"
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
constexpr double MillisecondsPerDay = 86400000.0;

// The text with its one "%s" replaced by Arg.
std::string FormatOne(const std::string& Template, const std::string& Arg) {
  std::string text = Template;
  std::size_t pos = text.find("%s");
  if (pos != std::string::npos) text.replace(pos, 2, Arg);
  return text;
}
}  // namespace

TKiwoMain::TKiwoMain(TApplication& App, IPowerOpsRef PowerOps) : TForm(App) {
  try {
    FSettings = std::make_unique<TKiwoSettings>(App.Title);
    // Writes killed half-way leave their temporaries behind for ever.
    RemoveStaleTemporaries(FSettings->IniPath);
    SetLanguage(FSettings->ReadLanguage());
    FBackend = CreatePowerBackend(*FSettings, std::move(PowerOps));
    // Before CleanExit is written: recovery reads what the last run left.
    FBackend->RecoverFromUncleanExit();
    FSettings->WriteCleanExit(false);

    FTimer = Create<TTimer>();
    FTimer->SetEnabled(false);
    FTimer->SetInterval(1000);
    FTimer->OnTimer = [this](TObject* s) { TimerTick(s); };

    FMenu = Create<TPopupMenu>();
    BuildMenu();

    FTray = Create<TTrayIcon>();
    FTray->PopUpMenu = FMenu;
    FTray->OnClick = nullptr;

    // Off, unless a plan an earlier run left could not be put back: then
    // the PC is in that mode by Kiwo's doing, and the tray says so.
    ShowHeldMode();
    FTray->Show();
    RegisterHotkeysAndReport();

    FScreenOffWhenLocked = FSettings->ReadScreenOffWhenLocked();
    FStopBelowBattery = FSettings->ReadStopBelowBattery();
    if (FScreenOffWhenLocked) WatchSessionLock();
    if (FStopBelowBattery > 0) Backend().WatchPowerStatus(*this);
    Backend().WatchPowerChanges(*this, false);
  } catch (...) {
    Teardown(false);
    throw;
  }
}

TKiwoMain::~TKiwoMain() { Teardown(true); }

void TKiwoMain::Teardown(bool ReportErrors) noexcept {
  if (HandleAllocated()) {
    UnregisterHotkeys(Backend().Hotkeys(), Handle());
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
  ClearEnds();
  FBackend.reset();
  FSettings.reset();
  FreeComponents();
}

namespace {
struct TChanging {
  explicit TChanging(int& Count) : FCount(Count) { ++FCount; }
  ~TChanging() { --FCount; }
  int& FCount;
};
}  // namespace

bool TKiwoMain::SetMode(TKiwoMode AMode, bool AQuiet) {
  TChanging changing(FChanging);
  // The user may have changed the plan or power mode since Kiwo last looked:
  // the mode to leave is the one in force.
  FollowWorld();
  if (AMode == FMode) return true;
  if (BatteryTooLowFor(AMode)) {
    if (!AQuiet) ShowBalloon(GetString(skBatteryLow));
    return false;
  }
  // Something may be held again: a shut-down step that already ran (a
  // sign-out that did not end Kiwo) must run again at the end, and a kill
  // before then must leave the next start its recovery.
  if (FShutDownDone) {
    FSettings->WriteCleanExit(false);
    FShutDownDone = false;
  }
  bool ok = false;
  try {
    ok = FBackend->ApplyMode(AMode);
    if (!ok) {
      std::string failure = GetString(AMode == kmPowerSaver || AMode == kmHighPerf
                                          ? skPlanUnavailable
                                          : skModeFailed);
      FBackend->ApplyMode(kmOff);
      if (!AQuiet) ShowBalloon(failure);
    }
  } catch (...) {
    // A settings file that raised half-way: the tray still tells the truth
    // before the error is shown.
    ShowHeldMode();
    throw;
  }
  ShowHeldMode();
  return ok;
}

void TKiwoMain::FollowWorld() {
  try {
    FBackend->FollowChanges();
  } catch (...) {
    ShowHeldMode();
    throw;
  }
  if (FBackend->HeldMode() != FMode) ShowHeldMode();
}

void TKiwoMain::ShowHeldMode() {
  // Whatever was asked, accepted, refused or raised, the mode shown is the
  // one the machine holds.
  FMode = FBackend->HeldMode();
  // A plan mode may be one of the power modes, which the user can change in
  // Settings: Kiwo wants to hear of it.
  if (FMode == kmPowerSaver || FMode == kmHighPerf) Backend().WatchPowerChanges(*this, true);
  if (FMode == kmOff) CancelTimer(nullptr);
  FTimerMenu->Enabled = FMode != kmOff;
  RefreshTray();
}

bool TKiwoMain::BatteryTooLowFor(TKiwoMode Mode) {
  if (FStopBelowBattery <= 0 || (Mode != kmKeepScreenOn && Mode != kmKeepPcAwake)) return false;
  TPowerStatus status = FBackend->PowerStatus();
  return status.OnBattery && status.BatteryPercent >= 0 && status.BatteryPercent < FStopBelowBattery;
}

void TKiwoMain::WatchSessionLock() {
  FLockWatchPending = !Backend().WatchSessionLock(*this);
  UpdateTicker();
}

void TKiwoMain::UpdateTicker() { FTimer->SetEnabled(TimerActive() || FLockWatchPending); }

void TKiwoMain::SessionLockChanged(bool Locked) {
  // Behind a lock screen nobody sees the display: Keep Screen On holds only
  // the system until the unlock. The mode, icon and tip stay as they are.
  if (FScreenOffWhenLocked) FBackend->LetDisplaySleep(Locked);
  if (FBackend->HeldMode() != FMode) ShowHeldMode();
}

void TKiwoMain::PowerStatusChanged() {
  // A change of source, of the active plan or of the power mode: a plan
  // mode follows the PC to the new source, a choice of the user's stands.
  FollowWorld();
  if (BatteryTooLowFor(FMode)) {
    SetMode(kmOff, true);
    if (FMode == kmOff) ShowBalloon(GetString(skBatteryLow));
  }
}

std::int64_t TKiwoMain::CopyData(std::uint64_t Tag, const std::string& Bytes) {
  if (Tag != RemoteMagic) return 0;
  std::optional<TRemoteRequest> request = DecodeRemoteRequest(Bytes);
  TRemoteAnswer refused = Answer(false);
  // Anything malformed is refused and changes nothing.
  if (!request) {
    refused.Reason = TRemoteReason::Malformed;
    return EncodeRemoteAnswer(refused);
  }
  // Never one request (or click) inside another: the sender asks again.
  if (FChanging > 0) {
    refused.Reason = TRemoteReason::Busy;
    return EncodeRemoteAnswer(refused);
  }
  TChanging changing(FChanging);
  try {
    return EncodeRemoteAnswer(ApplyRemote(*request));
  } catch (...) {
    // The sender has its answer before the box opens: a modal box inside
    // the request would keep it waiting until it gives up.
    refused = Answer(false);
    refused.Reason = TRemoteReason::FileError;
    Backend().AnswerNow(EncodeRemoteAnswer(refused));
    throw;
  }
}

TRemoteAnswer TKiwoMain::Answer(bool Accepted) {
  TRemoteAnswer answer;
  answer.Accepted = Accepted;
  answer.Mode = FMode;
  if (FProcess != 0) {
    answer.End = FProcessByName ? TRemoteEnd::While : TRemoteEnd::Pid;
    answer.Value = FProcessPid;
  } else if (TimerActive()) {
    answer.End = FTimerEnd != 0 ? TRemoteEnd::After : TRemoteEnd::Until;
    answer.Value = static_cast<std::uint64_t>(std::max<std::int64_t>(SecondsLeft(), 0));
    if (answer.End == TRemoteEnd::Until) answer.MinuteOfDay = FUntilMinute;
  }
  return answer;
}

TRemoteAnswer TKiwoMain::ApplyRemote(const TRemoteRequest& Request) {
  if (Request.Verb == TRemoteVerb::Status) return Answer(true);
  // The process first: one that has ended (or never ran) changes nothing.
  TProcessHandle process = 0;
  std::uint32_t pid = Request.Pid;
  if (Request.End == TRemoteEnd::Pid) process = Backend().Processes().OpenProcess(pid);
  if (Request.End == TRemoteEnd::While)
    process = Backend().Processes().OpenProcessByName(Request.ProcessName, pid);
  bool wantsProcess = Request.End == TRemoteEnd::Pid || Request.End == TRemoteEnd::While;
  if (wantsProcess && process == 0) return Answer(false);
  bool ok = false;
  try {
    ok = SetMode(Request.Mode, false) && FMode == Request.Mode;
  } catch (...) {
    if (process != 0) Backend().Processes().CloseProcess(process);
    throw;
  }
  if (!ok || FMode == kmOff) {
    if (process != 0) Backend().Processes().CloseProcess(process);
    return Answer(ok);
  }
  // The request's end replaces any other; none at all keeps the mode on
  // until it is turned off.
  ClearEnds();
  switch (Request.End) {
    case TRemoteEnd::After:
      FTimerEnd = Backend().Clock().GetTickCount64() + Request.Seconds * 1000u;
      break;
    case TRemoteEnd::Until:
      // The next time the local clock shows it, counted down in UTC.
      FEndUtc = Backend().Clock().LocalToUtc(NextOccurrence(Backend().Clock().Now(), Request.MinuteOfDay));
      FUntilMinute = Request.MinuteOfDay;
      break;
    case TRemoteEnd::Pid:
    case TRemoteEnd::While:
      FProcess = process;
      FProcessPid = pid;
      FProcessByName = Request.End == TRemoteEnd::While;
      FProcessLabel = FProcessByName ? Request.ProcessName : "PID " + std::to_string(pid);
      break;
    case TRemoteEnd::None:
      break;
  }
  FCancelItem->Enabled = TimerActive();
  UpdateTicker();
  RefreshTray();
  return Answer(true);
}

void TKiwoMain::WMHotkey(std::int64_t WParam) {
  std::int32_t id = static_cast<std::int32_t>(static_cast<std::uint32_t>(WParam & 0xFFFFFFFF));
  if (id == 5 || id == 6) {
    CycleMode();
    return;
  }
  if (id >= 1 && id <= ModeHotkeyCount) {
    TKiwoMode target = HotkeyModes[static_cast<std::size_t>(id - 1)];
    if (target == FMode) target = kmOff;
    if (SetMode(target, false)) ShowModeBalloon();
  }
}

void TKiwoMain::CycleMode() {
  // The walk goes on from the mode last tried, not from FMode, which may
  // have fallen back to Off; four tries never come back to the start.
  std::uint32_t m = FMode;
  for (int tries = 1; tries <= 4; ++tries) {
    m = (m + 1) % KiwoModeCount;
    if (SetMode(static_cast<TKiwoMode>(m), true)) break;
  }
  ShowModeBalloon();
}

void TKiwoMain::ShowModeBalloon() { ShowBalloon(GetString(ModeCaptionKeys[FMode])); }

void TKiwoMain::ShowBalloon(const std::string& Text) {
  FTray->BalloonTitle = BalloonTitle;
  FTray->BalloonHint = Text;
  FTray->ShowBalloonHint();
}

void TKiwoMain::BuildMenu() {
  for (int id = 1; id <= HotkeyCount; ++id) {
    std::size_t i = static_cast<std::size_t>(id - 1);
    FHotkeyTexts[i] = FSettings->ReadTrimmed(HotkeyIniKeys[i], HotkeyDefaults[i]);
  }
  TMenuItem& root = FMenu->Items();
  for (std::uint32_t m = kmOff; m < KiwoModeCount; ++m) {
    TKiwoMode mode = static_cast<TKiwoMode>(m);
    TMenuItem* item = FMenu->NewItem();
    item->Caption = GetString(ModeCaptionKeys[mode]);
    std::string hotkey = HotkeyTextFor(mode);
    if (!hotkey.empty()) item->Caption += "\t" + hotkey;
    item->Tag = static_cast<std::intptr_t>(m);
    item->RadioItem = true;
    item->GroupIndex = 1;
    item->OnClick = [this](TObject* s) { ModeItemClick(s); };
    FModeItems[m] = item;
    root.Add(item);
    if (mode == kmKeepPcAwake) root.Add(NewSeparator());
  }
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
  if (!IsPortable()) {
    TMenuItem* autostart = FMenu->NewItem();
    autostart->Caption = GetString(skAutostart);
    autostart->OnClick = [this](TObject* s) { AutostartClick(s); };
    root.Add(autostart);
  }
  TMenuItem* about = FMenu->NewItem();
  about->Caption = GetString(skAbout);
  about->OnClick = [this](TObject* s) { AboutClick(s); };
  root.Add(about);
  TMenuItem* exitItem = FMenu->NewItem();
  exitItem->Caption = GetString(skExit);
  exitItem->OnClick = [this](TObject* s) { ExitClick(s); };
  root.Add(exitItem);
}

std::string TKiwoMain::HotkeyTextFor(TKiwoMode Mode) const {
  for (std::size_t i = 0; i < HotkeyModes.size(); ++i) {
    if (HotkeyModes[i] == Mode && !FHotkeyTexts[i].empty()) return FHotkeyTexts[i];
  }
  return std::string();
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

void TKiwoMain::AutostartClick(TObject*) { OpenURL(Application(), StartupAppsPage); }

void TKiwoMain::AboutClick(TObject*) {
  if (MessageDlg(Application(), "Kiwo", GetString(skAboutBody), TMsgDlgType::mtInformation,
                 mbYes | mbClose, 0) == mrYes)
    OpenURL(Application(), KiwoWebSite);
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

void TKiwoMain::TimerItemClick(TObject* Sender) {
  // The menu is a snapshot taken when it opened: the mode may have turned
  // Off (a hotkey, an expiring timer) before this click arrived.
  if (FMode == kmOff) return;
  std::intptr_t minutes = static_cast<TMenuItem*>(Sender)->Tag;
  ClearEnds();
  if (minutes == 0)
    FEndUtc = Backend().Clock().LocalToUtc(std::trunc(Backend().Clock().Now()) + 1.0);
  else
    FTimerEnd = Backend().Clock().GetTickCount64() + static_cast<std::uint64_t>(minutes) * 60u * 1000u;
  FCancelItem->Enabled = true;
  UpdateTicker();
  RefreshTray();
}

void TKiwoMain::ClearEnds() {
  FTimerEnd = 0;
  FEndUtc = 0.0;
  FUntilMinute = 0;
  if (FProcess != 0) Backend().Processes().CloseProcess(FProcess);
  FProcess = 0;
  FProcessPid = 0;
  FProcessByName = false;
  FProcessLabel.clear();
}

void TKiwoMain::CancelTimer(TObject*) {
  ClearEnds();
  FCancelItem->Enabled = false;
  UpdateTicker();
  RefreshTray();
}

void TKiwoMain::TimerTick(TObject*) {
  if (FLockWatchPending) WatchSessionLock();
  FollowWorld();
  bool processEnded = FProcess != 0 && Backend().Processes().HasExited(FProcess);
  if (TimerActive() && (SecondsLeft() == 0 || processEnded)) {
    CancelTimer(nullptr);
    SetMode(kmOff, false);
    ShowBalloon(GetString(processEnded ? skProcessEnded : skTimerExpired));
  } else {
    UpdateTip();
  }
}

bool TKiwoMain::TimerActive() const { return FTimerEnd != 0 || FEndUtc > 0.0 || FProcess != 0; }

std::int64_t TKiwoMain::SecondsLeft() const {
  if (FTimerEnd != 0) {
    std::uint64_t now = Backend().Clock().GetTickCount64();
    if (now >= FTimerEnd) return 0;
    return static_cast<std::int64_t>((FTimerEnd - now + 999) / 1000);
  }
  if (FEndUtc > 0.0) {
    double now = Backend().Clock().UtcNow();
    if (now >= FEndUtc) return 0;
    auto ms = static_cast<std::int64_t>(std::llround(std::fabs(FEndUtc - now) * MillisecondsPerDay));
    return (ms + 999) / 1000;
  }
  return -1;
}

void TKiwoMain::UpdateTip() {
  std::string tip = "Kiwo \xE2\x80\x94 " + GetString(ModeCaptionKeys[FMode]);
  std::int64_t s = SecondsLeft();
  if (s >= 0) {
    tip += " (" + HoursMinutesSeconds(static_cast<std::uint64_t>(s)) + " " + GetString(skLeft) + ")";
  } else if (FProcess != 0) {
    tip += " (" + FProcessLabel + ")";
  }
  FTray->SetHint(tip);
}

void TKiwoMain::RefreshTray() {
  FModeItems[FMode]->SetChecked(true);
  std::string path = IconFolder() + IconFileNames[FMode];
  if (FileExists(path)) LoadTrayIcon(path);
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

void TKiwoMain::RegisterHotkeysAndReport() {
  std::string failed = RegisterHotkeys(Backend().Hotkeys(), Handle(), FHotkeyTexts);
  if (!failed.empty()) ShowBalloon(FormatOne(GetString(skHotkeyConflict), failed));
}

void TKiwoMain::ShutDown() {
  if (FShutDownDone) return;
  // Marked done only once every step got through: a step that raised is
  // tried again by the next call (the destructor, at the latest).
  bool released = FBackend->ReleaseAll();
  // Clean only with nothing left to put back: no plan, no power mode (one
  // kept for the other power source goes back at the next start there).
  FSettings->WriteCleanExit(!FBackend->HoldsRecords());
  // A plan Windows refused to put back is asked for once more at the end;
  // the next start tries again after that.
  FShutDownDone = released;
}
