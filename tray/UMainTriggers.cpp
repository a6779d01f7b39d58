// The tray's triggers: the world looked at, each claim a hold of its
// trigger's, and Off by hand pausing a trigger until its condition ends.
#include "tray/UMainTriggers.h"

#include <algorithm>
#include <cmath>

#include "common/UFirstError.h"
#include "common/UText.h"
#include "gui/UGuiBackend.h"
#include "settings/USettings.h"
#include "tray/UMain.h"

namespace {
bool IsRunningKey(const std::string& Key) { return Key == "AwakeWhileRunning" || Key == "ScreenOnWhileRunning"; }

bool NotUnderstoodKey(const TTriggerSettings& Settings, const std::string& Key) {
  for (const std::string& value : Settings.NotUnderstood) {
    if (value.rfind(Key + "=", 0) == 0) return true;
  }
  return false;
}
}  // namespace

std::string TMainTriggers::Label(const TTriggerClaim& Claim) {
  TStrKey key = Claim.Key == "AwakeSchedule"             ? skScheduleUntil
                : Claim.Key == "ScreenOnWhileInFront"    ? skWhileInFront
                : Claim.Key == "ScreenOnWhileFullScreen" ? skWhileFullScreen
                                                         : skWhileRuns;
  return FormatOne(GetString(key), Claim.Subject);
}

void TMainTriggers::Configure(const TTriggerSettings& Settings) {
  TTriggerSettings next = Settings;
  // A value that does not parse changes nothing: that trigger stays as it
  // was.
  if (NotUnderstoodKey(next, "AwakeWhileRunning")) next.AwakeWhileRunning = FSettings.AwakeWhileRunning;
  if (NotUnderstoodKey(next, "ScreenOnWhileRunning")) next.ScreenOnWhileRunning = FSettings.ScreenOnWhileRunning;
  if (NotUnderstoodKey(next, "ScreenOnWhileInFront")) next.ScreenOnWhileInFront = FSettings.ScreenOnWhileInFront;
  if (NotUnderstoodKey(next, "AwakeSchedule")) {
    next.AwakeSchedule = FSettings.AwakeSchedule;
    next.ScheduleText = FSettings.ScheduleText;
  }
  std::string named;
  for (const std::string& value : next.NotUnderstood) named += (named.empty() ? "" : ", ") + value;
  if (!named.empty() && named != FNotUnderstoodShown) FMain.ShowBalloon(FormatOne(GetString(skTriggerUnknown), named));
  FNotUnderstoodShown = named;
  bool watching = FSettings.Any();
  FSettings = next;
  if (watching || FSettings.Any()) Watch();
  FNextSnapshot = 0;
  Evaluate(true);
}

void TMainTriggers::Watch() { FMain.Backend().WatchDesktop(FMain, FSettings.WatchesFront(), FSettings.RunningPrograms()); }

const THold* TMainTriggers::HoldOf(const std::string& Key) const {
  for (const THold& hold : FMain.Holds().Items()) {
    if (hold.Owner == THoldOwner::Trigger && hold.Why == Key) return &hold;
  }
  return nullptr;
}

bool TMainTriggers::Holds(const std::string& Key) const {
  const THold* hold = HoldOf(Key);
  return hold != nullptr && hold->Mode == FMain.Mode();
}

bool TMainTriggers::Paused(const std::string& Key) const {
  return std::find(FPaused.begin(), FPaused.end(), Key) != FPaused.end();
}

TTriggerWorld TMainTriggers::LookAtWorld(bool Snapshot) {
  TTriggerWorld world;
  const TTrayPorts& ports = FMain.Ports();
  if (FSettings.WatchesFront()) {
    world.Front = ports.Desktop.FrontProgram();
    world.FrontFullScreen = FSettings.ScreenOnWhileFullScreen && ports.Desktop.FrontFullScreen();
  }
  WeekdayAndMinute(ports.Clock.Now(), world.Weekday, world.Minute);
  if (FSettings.OnlyOnMains) world.OnMains = !FMain.FBackend->PowerStatus().OnBattery;
  if (!FSettings.WatchesRunning()) {
    FRunning.clear();
  } else if (Snapshot) {
    FRunning = ports.Desktop.RunningAmong(FSettings.RunningPrograms());
    FNextSnapshot = ports.Clock.GetTickCount64() + SnapshotMilliseconds;
  }
  world.Running = FRunning;
  return world;
}

bool TMainTriggers::Follow(THold& Hold, const TTriggerClaim& Claim) {
  std::string label = Label(Claim);
  bool running = IsRunningKey(Claim.Key);
  bool changed = Hold.Who != label || (running && !SameFileNameText(Hold.ProcessName, Claim.Subject));
  Hold.Who = label;
  if (!running) return changed;
  if (changed || !Hold.Process) {
    Hold.Process.Reset();
    Hold.Pid = 0;
    Hold.ProcessName = Claim.Subject;
    // Held while any process of the name runs, as --while holds. One that
    // Kiwo may not open (another user's, a service) still holds while the
    // snapshot sees it, looked for again at every snapshot.
    Hold.Process = WatchProcessNamed(FMain.Ports().Processes, Claim.Subject, Hold.Pid);
  }
  return changed;
}

void TMainTriggers::Evaluate(bool Snapshot) {
  auto isTrigger = [](const THold& h) { return h.Owner == THoldOwner::Trigger; };
  THolds& holds = FMain.FHolds;
  if (FStopped ||
      (!FSettings.Any() && FPaused.empty() && std::none_of(holds.Items().begin(), holds.Items().end(), isTrigger))) {
    SetWake(std::nullopt);
    return;
  }
  // A look is a change of mode under way: a request that arrives inside it
  // (the shell pumps sent messages in a tray update) is answered "busy" and
  // asked again, rather than undone by the rest of the look.
  TKiwoMain::TChanging changing(FMain.FChanging);
  TTriggerWorld world = LookAtWorld(Snapshot);
  std::vector<TTriggerClaim> claims = TriggerClaims(FSettings, world);
  auto claimFor = [&claims](const std::string& Key) -> const TTriggerClaim* {
    for (const TTriggerClaim& c : claims)
      if (c.Key == Key) return &c;
    return nullptr;
  };
  TKiwoMode before = FMain.Mode();
  // A trigger paused by hand comes back once its condition has ended.
  std::erase_if(FPaused, [&](const std::string& Key) { return claimFor(Key) == nullptr; });
  std::erase_if(FPausedWatches, [this](const std::pair<std::string, TProcessWatch>& w) { return !Paused(w.first); });
  // Who holds is worked out from the world as it is now, never kept
  // because it held before: a hold whose claim ended goes, one whose claim
  // changed (another program of its list, the end of the ranges that now
  // hold) names and follows what it now holds for.
  bool changed = holds.EndIf([&](const THold& h) { return isTrigger(h) && claimFor(h.Why) == nullptr; }) > 0;
  holds.ForEach([&](THold& h) {
    if (isTrigger(h)) changed = Follow(h, *claimFor(h.Why)) || changed;
  });
  std::vector<const TTriggerClaim*> fresh;
  for (const TTriggerClaim& claim : claims) {
    // Under the user's battery threshold no trigger keeps the PC awake.
    if (HoldOf(claim.Key) == nullptr && !Paused(claim.Key) && !FMain.BatteryTooLowFor(claim.Mode))
      fresh.push_back(&claim);
  }
  // The changes and the first new hold come into force together: a hold
  // handed from one trigger (or program) to the next never lets the PC go
  // in between. A change that raises (a settings file that cannot be
  // written) still leaves the schedule's timer set for its next boundary,
  // or a range would never end.
  std::exception_ptr error;
  KeepingTheFirstError(error, [&] { BringClaims(fresh, changed, Snapshot); });
  // The schedule's next start or end, as the clock will show it, in UTC by
  // the zone's rules for that date (a boundary past a change to or from
  // summer time falls where the clock will then show it): a timer at that
  // moment, set again when the clock, the time zone or summer time moves,
  // and after a sleep.
  std::optional<double> boundary;
  if (!FSettings.AwakeSchedule.empty()) {
    IClock& clock = FMain.Ports().Clock;
    if (std::optional<int> minutes = MinutesToNextBoundary(FSettings.AwakeSchedule, world.Weekday, world.Minute)) {
      // Half a second into the minute: the look then reads the new minute
      // whatever the rounding of the clock.
      double local = (std::floor(clock.Now() * 1440.0 + 1e-6) + *minutes) / 1440.0 + 0.5 / 86400.0;
      double utc = clock.LocalToUtc(local);
      // In the second pass of autumn's repeated hour a boundary inside it
      // converts to its first, past occurrence: it comes at the offset in
      // force now. A timer is never set in the past.
      double now = clock.UtcNow();
      if (utc <= now) utc = now + (local - clock.Now());
      boundary = utc;
    }
  }
  SetWake(boundary);
  FMain.UpdateTicker();
  KeepingTheFirstError(error, [&] {
    SayChange(before);
    FMain.ShowHeldMode();
  });
  if (error) std::rethrow_exception(error);
}

void TMainTriggers::BringClaims(const std::vector<const TTriggerClaim*>& Fresh, bool Changed, bool Snapshot) {
  THolds& holds = FMain.FHolds;
  if (Fresh.empty() && Changed) FMain.BringWanted(true, [this] { FMain.GiveWayToRest(); });
  for (const TTriggerClaim* claim : Fresh) {
    THold hold;
    hold.Owner = THoldOwner::Trigger;
    hold.Mode = claim->Mode;
    hold.Why = claim->Key;
    Follow(hold, *claim);
    // A program only an earlier snapshot saw, and that cannot be opened
    // now, may have ended since: the next snapshot tells.
    if (IsRunningKey(claim->Key) && !hold.Process && !Snapshot) continue;
    std::uint64_t serial = holds.Add(std::move(hold));
    // Refused by Windows: the trigger waits for its condition to end and
    // come back, rather than asking again at every look.
    FMain.BringWanted(true, [this, &holds, serial, key = claim->Key] {
      holds.Remove(serial);
      FPaused.push_back(key);
    });
  }
}

void TMainTriggers::SayChange(TKiwoMode Before) {
  if (!FSettings.Balloons || FMain.Mode() == Before) return;
  const THold* hold = StrongestHold(FMain.Yours(), FMain.Holds().Items());
  std::string text = GetString(ModeCaptionKeys[FMain.Mode()]);
  if (hold != nullptr && hold->Owner == THoldOwner::Trigger) text += " \xE2\x80\x94 " + hold->Who;
  FMain.ShowBalloon(text);
}

void TMainTriggers::Tick() {
  if (!FSettings.Any()) return;
  std::uint64_t now = FMain.Ports().Clock.GetTickCount64();
  if (SnapshotDue() && now >= FNextSnapshot) Evaluate(true);
}

bool TMainTriggers::SnapshotDue() const {
  // A program without a window is found only by a snapshot; one already
  // held is watched by its handle. Each running-trigger on its own: one
  // that holds is no reason not to look for the other's programs.
  auto due = [this](const char* Key, const std::vector<std::string>& Programs) {
    if (Programs.empty()) return false;
    const THold* hold = HoldOf(Key);
    return hold == nullptr || !hold->Process;
  };
  return due("AwakeWhileRunning", FSettings.AwakeWhileRunning) ||
         due("ScreenOnWhileRunning", FSettings.ScreenOnWhileRunning);
}

std::optional<std::uint64_t> TMainTriggers::WakeAfter() const {
  std::uint64_t now = FMain.Ports().Clock.GetTickCount64();
  std::optional<std::uint64_t> at;
  if (SnapshotDue()) at = FNextSnapshot;
  if (!at) return std::nullopt;
  return *at > now ? *at - now : 1;
}

void TMainTriggers::PauseHeld() {
  // A running-trigger's program stays watched while paused: its end is
  // the end of the condition the user turned off, heard at once, so that
  // the program started again holds again.
  FMain.FHolds.ForEach([this](THold& h) {
    if (h.Owner == THoldOwner::Trigger && h.Process) FPausedWatches.emplace_back(h.Why, std::move(h.Process));
  });
  FMain.FHolds.EndIf([this](const THold& h) {
    if (h.Owner != THoldOwner::Trigger) return false;
    FPaused.push_back(h.Why);
    return true;
  });
}

bool TMainTriggers::DropEndedPauses() {
  bool ended = false;
  std::erase_if(FPausedWatches, [&](const std::pair<std::string, TProcessWatch>& w) {
    if (!w.second.HasExited()) return false;
    std::erase(FPaused, w.first);
    ended = true;
    return true;
  });
  return ended;
}

void TMainTriggers::AddPausedProcesses(std::vector<std::uintptr_t>& Processes) const {
  for (const auto& [key, watch] : FPausedWatches) Processes.push_back(watch.Handle());
}

void TMainTriggers::ToggleAwakeWhileRunning(const std::string& Program) {
  // Greyed in the menu: the organization's list stands.
  if (FMain.Options().SetByPolicy("AwakeWhileRunning")) return;
  TTriggerSettings next = FSettings;
  next.NotUnderstood.clear();
  std::vector<std::string>& list = next.AwakeWhileRunning;
  auto found =
      std::find_if(list.begin(), list.end(), [&](const std::string& n) { return SameFileNameText(n, Program); });
  if (found != list.end())
    list.erase(found);
  else
    list.push_back(Program);
  // Written first: a file that cannot be written changes nothing.
  FMain.Options().WriteClick("AwakeWhileRunning", JoinNames(list));
  Configure(next);
}

void TMainTriggers::ToggleFlag(const std::string& Key) {
  if (FMain.Options().SetByPolicy(Key.c_str())) return;
  TTriggerSettings next = FSettings;
  next.NotUnderstood.clear();
  bool& flag = Key == "TriggersOnlyOnMains" ? next.OnlyOnMains : next.ScreenOnWhileFullScreen;
  flag = !flag;
  FMain.Options().WriteClick(Key.c_str(), flag ? "1" : "0");
  Configure(next);
}

void TMainTriggers::Resume() {
  if (!FStopped) return;
  FStopped = false;
  if (FSettings.Any()) Watch();
  // Awake again: the world is looked at now, and the schedule's timer set
  // again, rather than at whatever event comes next.
  FNextSnapshot = 0;
  Evaluate(true);
}

void TMainTriggers::Woken() {
  // The timer fired (or the clock moved): whatever the next look asks
  // for is set again, the same moment too.
  FWakeAt.reset();
  FWakeSet = false;
}

void TMainTriggers::SetWake(std::optional<double> At) {
  if (FWakeSet && At == FWakeAt) return;
  FWakeSet = true;
  FWakeAt = At;
  FMain.Backend().WakeAt(FMain, At);
}

void TMainTriggers::Shutdown() {
  FStopped = true;
  FPaused.clear();
  FPausedWatches.clear();
  SetWake(std::nullopt);
  if (FSettings.Any()) FMain.Backend().WatchDesktop(FMain, false, {});
}
