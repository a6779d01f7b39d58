// The tray's triggers: the world looked at, each claim a hold of its
// trigger's, and Off by hand pausing a trigger until its condition ends.
#include "tray/UMainTriggers.h"

#include <algorithm>
#include <cmath>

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

void TMainTriggers::Evaluate(bool Snapshot) {
  auto isTrigger = [](const THold& h) { return h.Owner == THoldOwner::Trigger; };
  THolds& holds = FMain.FHolds;
  if (FStopped ||
      (!FSettings.Any() && FPaused.empty() && std::none_of(holds.Items().begin(), holds.Items().end(), isTrigger))) {
    SetWake(std::nullopt);
    return;
  }
  TTriggerWorld world = LookAtWorld(Snapshot);
  std::vector<TTriggerClaim> claims = TriggerClaims(FSettings, world);
  auto claimed = [&claims](const std::string& Key) {
    return std::any_of(claims.begin(), claims.end(), [&](const TTriggerClaim& c) { return c.Key == Key; });
  };
  TKiwoMode before = FMain.Mode();
  // The condition ended. (A running-trigger's hold that went with its
  // program is gone already; its claim finds another, or not.)
  bool removed = holds.EndIf([&](const THold& h) { return isTrigger(h) && !claimed(h.Why); }) > 0;
  // A trigger paused by hand comes back once its condition has ended.
  std::erase_if(FPaused, [&](const std::string& Key) { return !claimed(Key); });
  if (removed) FMain.BringWanted(true, [this] { FMain.GiveWayToRest(); });
  for (const TTriggerClaim& claim : claims) {
    if (HoldOf(claim.Key) != nullptr || Paused(claim.Key)) continue;
    // Under the user's battery threshold no trigger keeps the PC awake.
    if (FMain.BatteryTooLowFor(claim.Mode)) continue;
    THold hold;
    hold.Owner = THoldOwner::Trigger;
    hold.Mode = claim.Mode;
    hold.Who = Label(claim);
    hold.Why = claim.Key;
    if (IsRunningKey(claim.Key)) {
      // Held while any process of the name runs, as --while holds.
      hold.ProcessName = claim.Subject;
      hold.Process = WatchProcessNamed(FMain.Ports().Processes, claim.Subject, hold.Pid);
      if (!hold.Process) continue;
    }
    std::uint64_t serial = holds.Add(std::move(hold));
    // Refused by Windows: the trigger waits for its condition to end and
    // come back, rather than asking again at every look.
    FMain.BringWanted(true, [this, &holds, serial, key = claim.Key] {
      holds.Remove(serial);
      FPaused.push_back(key);
    });
  }
  // The schedule's next start or end, as the clock will show it, in UTC by
  // the zone's rules for that date (a boundary past a change to or from
  // summer time falls where the clock will then show it): a timer at that
  // moment, set again when the clock, the time zone or summer time moves,
  // and after a sleep.
  std::optional<double> boundary;
  if (!FSettings.AwakeSchedule.empty()) {
    IClock& clock = FMain.Ports().Clock;
    if (std::optional<int> minutes = MinutesToNextBoundary(FSettings.AwakeSchedule, world.Weekday, world.Minute))
      // Half a second into the minute: the look then reads the new minute
      // whatever the rounding of the clock.
      boundary = clock.LocalToUtc((std::floor(clock.Now() * 1440.0 + 1e-6) + *minutes) / 1440.0 + 0.5 / 86400.0);
  }
  SetWake(boundary);
  FMain.UpdateTicker();
  SayChange(before);
  FMain.ShowHeldMode();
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
  // held is watched by its handle.
  return FSettings.WatchesRunning() && HoldOf("AwakeWhileRunning") == nullptr &&
         HoldOf("ScreenOnWhileRunning") == nullptr;
}

std::optional<std::uint64_t> TMainTriggers::WakeAfter() const {
  std::uint64_t now = FMain.Ports().Clock.GetTickCount64();
  std::optional<std::uint64_t> at;
  if (SnapshotDue()) at = FNextSnapshot;
  if (!at) return std::nullopt;
  return *at > now ? *at - now : 1;
}

void TMainTriggers::PauseHeld() {
  FMain.FHolds.EndIf([this](const THold& h) {
    if (h.Owner != THoldOwner::Trigger) return false;
    FPaused.push_back(h.Why);
    return true;
  });
}

void TMainTriggers::ToggleAwakeWhileRunning(const std::string& Program) {
  // Greyed in the menu: the organization's list stands.
  if (FMain.Options().SetByPolicy("AwakeWhileRunning")) return;
  TTriggerSettings next = FSettings;
  next.NotUnderstood.clear();
  std::vector<std::string>& list = next.AwakeWhileRunning;
  auto found = std::find_if(list.begin(), list.end(), [&](const std::string& n) { return SameTextAscii(n, Program); });
  if (found != list.end())
    list.erase(found);
  else
    list.push_back(Program);
  // Written first: a file that cannot be written changes nothing.
  FMain.Settings().WriteSetting("AwakeWhileRunning", JoinNames(list));
  Configure(next);
}

void TMainTriggers::ToggleFlag(const std::string& Key) {
  if (FMain.Options().SetByPolicy(Key.c_str())) return;
  TTriggerSettings next = FSettings;
  next.NotUnderstood.clear();
  bool& flag = Key == "TriggersOnlyOnMains" ? next.OnlyOnMains : next.ScreenOnWhileFullScreen;
  flag = !flag;
  FMain.Settings().WriteSetting(Key, flag ? "1" : "0");
  Configure(next);
}

void TMainTriggers::Resume() {
  if (!FStopped) return;
  FStopped = false;
  if (FSettings.Any()) Watch();
}

void TMainTriggers::SetWake(std::optional<double> At) {
  if (At == FWakeAt) return;
  FWakeAt = At;
  FMain.Backend().WakeAt(FMain, At);
}

void TMainTriggers::Shutdown() {
  FStopped = true;
  FPaused.clear();
  SetWake(std::nullopt);
  if (FSettings.Any()) FMain.Backend().WatchDesktop(FMain, false, {});
}
