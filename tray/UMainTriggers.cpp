// The tray's triggers: the world looked at, each claim a hold of its
// trigger's, and Off by hand pausing a trigger until its condition ends.
#include "tray/UMainTriggers.h"

#include <algorithm>
#include <cmath>

#include "common/UFirstError.h"
#include "common/UText.h"
#include "gui/UGuiBackend.h"
#include "settings/USettings.h"

namespace {
bool IsRunningKey(const std::string& Key) {
  for (const TTriggerDef& def : TriggerDefs)
    if (def.Running && Key == def.Key) return true;
  return false;
}

bool NotUnderstoodKey(const TTriggerSettings& Settings, const std::string& Key) {
  for (const std::string& value : Settings.NotUnderstood) {
    if (value.rfind(Key + "=", 0) == 0) return true;
  }
  return false;
}
}  // namespace

std::string TMainTriggers::Label(const TTriggerClaim& Claim) {
  TStrKey key = Claim.Key == AwakeScheduleKey             ? skScheduleUntil
                : Claim.Key == ScreenOnWhileInFrontKey    ? skWhileInFront
                : Claim.Key == ScreenOnWhileFullScreenKey ? skWhileFullScreen
                                                         : skWhileRuns;
  return FormatOne(GetString(key), Claim.Subject);
}

void TMainTriggers::Configure(const TTriggerSettings& Settings) {
  TTriggerSettings next = Settings;
  // A value that does not parse changes nothing: that trigger stays as it
  // was.
  if (NotUnderstoodKey(next, AwakeWhileRunningKey)) next.AwakeWhileRunning = FSettings.AwakeWhileRunning;
  if (NotUnderstoodKey(next, ScreenOnWhileRunningKey)) next.ScreenOnWhileRunning = FSettings.ScreenOnWhileRunning;
  if (NotUnderstoodKey(next, ScreenOnWhileInFrontKey)) next.ScreenOnWhileInFront = FSettings.ScreenOnWhileInFront;
  if (NotUnderstoodKey(next, AwakeScheduleKey)) {
    next.AwakeSchedule = FSettings.AwakeSchedule;
    next.ScheduleText = FSettings.ScheduleText;
  }
  std::string named;
  for (const std::string& value : next.NotUnderstood) named += (named.empty() ? "" : ", ") + value;
  if (!named.empty() && named != FNotUnderstoodShown) FView.ShowBalloon(FormatOne(GetString(skTriggerUnknown), named));
  FNotUnderstoodShown = named;
  FSettings = next;
  FNextSnapshot = 0;
  Evaluate(true);
}

void TMainTriggers::Watch() {
  bool front = !FStopped && FSettings.WatchesFront();
  std::vector<std::string> programs = FStopped ? std::vector<std::string>() : ProgramsLookedFor();
  if (FWatchSet && front == FWatchingFront && programs == FWatchingPrograms) return;
  FWatchSet = true;
  FWatchingFront = front;
  FWatchingPrograms = programs;
  FForm.Backend().WatchDesktop(FForm, front, programs);
}

const THold* TMainTriggers::HoldOf(const std::string& Key) const {
  for (const THold& hold : FArbiter.Holds().Items()) {
    if (hold.Owner == THoldOwner::Trigger && hold.Why == Key) return &hold;
  }
  return nullptr;
}

bool TMainTriggers::Holds(const std::string& Key) const {
  const THold* hold = HoldOf(Key);
  return hold != nullptr && hold->Mode == FArbiter.Mode();
}

bool TMainTriggers::Paused(const std::string& Key) const {
  return std::find(FPaused.begin(), FPaused.end(), Key) != FPaused.end();
}

TTriggerWorld TMainTriggers::LookAtWorld(bool Snapshot) {
  TTriggerWorld world;
  const TTrayPorts& ports = FPorts;
  if (FSettings.WatchesFront()) {
    world.Front = ports.Desktop.FrontProgram();
    world.FrontFullScreen = FSettings.ScreenOnWhileFullScreen && ports.Desktop.FrontFullScreen();
  }
  WeekdayAndMinute(ports.Clock.Now(), world.Weekday, world.Minute);
  if (FSettings.OnlyOnMains) world.OnMains = !FArbiter.PowerStatus().OnBattery;
  if (!FSettings.WatchesRunning()) {
    FRunning.clear();
  } else if (Snapshot) {
    FRunning = ports.Desktop.RunningAmong(FSettings.RunningPrograms());
    FNextSnapshot = ports.Clock.GetTickCount64() + SnapshotMilliseconds;
  }
  world.Running = FRunning;
  return world;
}

void TMainTriggers::Evaluate(bool Snapshot) {
  auto isTrigger = [](const THold& h) { return h.Owner == THoldOwner::Trigger; };
  const THolds& holds = FArbiter.Holds();
  if (FStopped ||
      (!FSettings.Any() && FPaused.empty() && std::none_of(holds.Items().begin(), holds.Items().end(), isTrigger))) {
    SetWake(std::nullopt);
    Watch();
    return;
  }
  // A look is a change of mode under way: a request that arrives inside it
  // (the shell pumps sent messages in a tray update) is answered "busy" and
  // asked again, rather than undone by the rest of the look.
  auto changing = FArbiter.ChangeUnderWay();
  TTriggerWorld world = LookAtWorld(Snapshot);
  std::vector<TTriggerClaim> claims = TriggerClaims(FSettings, world);
  TKiwoMode before = FArbiter.Mode();
  // A trigger paused by hand comes back once its condition has ended.
  std::erase_if(FPaused, [&](const std::string& Key) {
    return std::none_of(claims.begin(), claims.end(), [&](const TTriggerClaim& c) { return c.Key == Key; });
  });
  std::erase_if(FPausedWatches, [this](const std::pair<std::string, TProcessWatch>& w) { return !Paused(w.first); });
  // The arbiter holds what the world claims now. Under the user's battery
  // threshold no trigger starts to keep the PC awake.
  std::vector<TClaimHold> asks;
  for (const TTriggerClaim& claim : claims) {
    TClaimHold ask;
    ask.Key = claim.Key;
    ask.Mode = claim.Mode;
    ask.Who = Label(claim);
    if (IsRunningKey(claim.Key)) ask.ProcessName = claim.Subject;
    ask.MayStart = !Paused(claim.Key) && !FArbiter.BatteryTooLowFor(claim.Mode);
    asks.push_back(std::move(ask));
  }
  // A change that raises (a settings file that cannot be written) still
  // leaves the schedule's timer set for its next boundary, or a range
  // would never end.
  std::exception_ptr error;
  KeepingTheFirstError(error, [&] { FArbiter.Reconcile(asks, Snapshot); });
  // The schedule's next start or end, as the clock will show it, in UTC by
  // the zone's rules for that date (a boundary past a change to or from
  // summer time falls where the clock will then show it): a timer at that
  // moment, set again when the clock, the time zone or summer time moves,
  // and after a sleep.
  std::optional<double> boundary;
  if (!FSettings.AwakeSchedule.empty()) {
    IClock& clock = FPorts.Clock;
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
  Watch();
  FView.UpdateTicker();
  KeepingTheFirstError(error, [&] {
    SayChange(before);
    FArbiter.Look();
  });
  if (error) std::rethrow_exception(error);
}

void TMainTriggers::SayChange(TKiwoMode Before) {
  if (!FSettings.Balloons || FArbiter.Mode() == Before) return;
  const THold* hold = FArbiter.InForce();
  std::string text = GetString(ModeCaptionKeys[FArbiter.Mode()]);
  if (hold != nullptr && hold->Owner == THoldOwner::Trigger) text += " \xE2\x80\x94 " + hold->Who;
  FView.ShowBalloon(text);
}

void TMainTriggers::Tick() {
  if (!FSettings.Any()) return;
  std::uint64_t now = FPorts.Clock.GetTickCount64();
  if (SnapshotDue() && now >= FNextSnapshot) Evaluate(true);
}

bool TMainTriggers::SnapshotDue() const {
  // A program without a window is found only by a snapshot; one already
  // held is watched by its handle. Each running-trigger on its own: one
  // that holds is no reason not to look for the other's programs.
  return !ProgramsLookedFor().empty();
}

std::vector<std::string> TMainTriggers::ProgramsLookedFor() const {
  std::vector<std::string> programs;
  for (const auto& [key, list] : {std::pair{AwakeWhileRunningKey, &FSettings.AwakeWhileRunning},
                                  std::pair{ScreenOnWhileRunningKey, &FSettings.ScreenOnWhileRunning}})
    if (LookDue(key, *list)) programs.insert(programs.end(), list->begin(), list->end());
  return programs;
}

bool TMainTriggers::LookDue(const char* Key, const std::vector<std::string>& Programs) const {
  if (Programs.empty()) return false;
  if (const THold* hold = HoldOf(Key)) return !hold->Process;
  return std::none_of(FPausedWatches.begin(), FPausedWatches.end(),
                      [&](const std::pair<std::string, TProcessWatch>& w) { return w.first == Key; });
}

std::optional<std::uint64_t> TMainTriggers::WakeAfter() const {
  std::uint64_t now = FPorts.Clock.GetTickCount64();
  std::optional<std::uint64_t> at;
  if (SnapshotDue()) at = FNextSnapshot;
  if (!at) return std::nullopt;
  return *at > now ? *at - now : 1;
}

void TMainTriggers::HoldEnded(THold& Hold, THoldEnd) {
  // A running-trigger's program stays watched while paused: its end is
  // the end of the condition the user turned off (or Windows refused),
  // heard at once, so that the program started again holds again.
  if (Hold.Process) FPausedWatches.emplace_back(Hold.Why, std::move(Hold.Process));
  if (!Paused(Hold.Why)) FPaused.push_back(Hold.Why);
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

void TMainTriggers::Resume() {
  if (!FStopped) return;
  FStopped = false;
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
  FForm.Backend().WakeAt(FForm, At);
}

void TMainTriggers::Stop() {
  FStopped = true;
  FPaused.clear();
  FPausedWatches.clear();
  SetWake(std::nullopt);
  Watch();
}
