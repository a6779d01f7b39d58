// The arbiter's bounds on every hold: the modes the organization allows and
// the longest it lets one last, the user's battery level, and the end of
// yours (a timer, a clock time, the end of the day).
#include "tray/UArbiter.h"

#include <algorithm>

#include "common/UFirstError.h"
#include "strings/UStrings.h"
#include "tray/UPolicies.h"

bool THoldArbiter::Allows(TKiwoMode Mode) const {
  return ModeAllowedBy(FAllowed, Mode) && !(FPlanModesDisabled && IsPlanMode(Mode));
}

void THoldArbiter::SetModePolicy(std::uint8_t Allowed, bool PlanModesOff, unsigned MaxHoldMinutes) {
  FPlanModesDisabled = PlanModesOff;
  FAllowed = Allowed;
  std::uint64_t max = std::uint64_t{MaxHoldMinutes} * 60;
  bool longer = max != FMaxHoldSeconds;
  FMaxHoldSeconds = max;
  if (!FBackend) return;
  // Taken away whatever else fails: yours is Off before anything is asked
  // of Windows or written, and the plan goes back as Off gives it back.
  // The programs' and the triggers' holds of such a mode end with it (the
  // triggers ask again at their next look, and are refused).
  TGuard changing(FChanging);
  bool changed = false;
  if (!Allows(FYours)) {
    FRefusal = TRemoteReason::None;
    FYours = kmOff;
    FEnd.Clear();
    changed = true;
  }
  if (FHolds.EndIf([this](const THold& h) { return !Allows(h.Mode); }) > 0) changed = true;
  // A new limit counts from now for the holds there are.
  if (longer) {
    std::uint64_t now = FClock.GetTickCount64();
    FYoursDeadline = FYours != kmOff && max != 0 ? now + max * 1000 : 0;
    FHolds.ForEach([&](THold& h) {
      if (h.Owner == THoldOwner::Program) h.ExpiresAt = max != 0 ? now + max * 1000 : 0;
    });
    CapYours();
  }
  FEndingBy = "the organization's policy";
  TellConnections();
  FEndingBy.clear();
  if (changed) {
    std::exception_ptr error;
    KeepingTheFirstError(error, [this] { Settle(true); });
    // What should come instead may fail (a plan of yours that cannot be
    // recorded): the mode taken away goes all the same, and yours with it.
    if (!Allows(FBackend->HeldMode()) && FYours != kmOff) {
      FYours = kmOff;
      FEnd.Clear();
      KeepingTheFirstError(error, [this] { Settle(true); });
    }
    FView.HeldChanged();
    if (error) std::rethrow_exception(error);
    return;
  }
  FView.HeldChanged();
}

void THoldArbiter::CapYours() {
  if (FYours == kmOff || FMaxHoldSeconds == 0) {
    FYoursDeadline = 0;
    return;
  }
  std::uint64_t now = FClock.GetTickCount64();
  if (FYoursDeadline == 0) FYoursDeadline = now + FMaxHoldSeconds * 1000;
  std::uint64_t left = FYoursDeadline > now ? (FYoursDeadline - now + 999) / 1000 : 1;
  if (!FEnd.Active() || FEnd.SecondsLeft() < 0 || static_cast<std::uint64_t>(FEnd.SecondsLeft()) > left) {
    FEnd.AfterSeconds(left);
    FView.HeldChanged();
  }
}

bool THoldArbiter::DropExpired() {
  std::uint64_t now = FClock.GetTickCount64();
  if (FHolds.EndIf([now](const THold& h) { return h.ExpiresAt != 0 && now >= h.ExpiresAt; }) == 0) return false;
  FEndingBy = "the organization's MaxHoldMinutes";
  TellConnections();
  FEndingBy.clear();
  return true;
}

bool THoldArbiter::BatteryTooLowFor(TKiwoMode Mode) const {
  if (FBatteryThreshold <= 0 || !IsAwakeMode(Mode)) return false;
  TPowerStatus status = FBackend->PowerStatus();
  return status.OnBattery && status.BatteryPercent >= 0 && status.BatteryPercent < FBatteryThreshold;
}

void THoldArbiter::StopIfBatteryTooLow() {
  if (!BatteryTooLowFor(FMode)) return;
  // The user's threshold is over every hold, the programs' too: the
  // battery is theirs.
  FHolds.EndIf([](const THold& h) { return IsAwakeMode(h.Mode); });
  FEndingBy = "the battery is below the level set in StopBelowBattery";
  TellConnections();
  FEndingBy.clear();
  if (IsAwakeMode(FYours)) {
    AskYours(kmOff, true, false);
  } else {
    // Yours is a plan mode waiting behind the holds that just ended: it
    // keeps nothing awake and comes into force now.
    TGuard changing(FChanging);
    Settle(true);
  }
  if (!IsAwakeMode(FMode)) FView.ShowBalloon(GetString(skBatteryLow));
}

void THoldArbiter::EndYoursAfterSeconds(std::uint64_t Seconds) {
  FEnd.AfterSeconds(Seconds);
  CapYours();
  FView.HeldChanged();
}

void THoldArbiter::EndYoursAtClockTime(unsigned MinuteOfDay) {
  FEnd.AtClockTime(MinuteOfDay);
  CapYours();
  FView.HeldChanged();
}

void THoldArbiter::EndYoursAtEndOfDay() {
  FEnd.AtEndOfDay();
  CapYours();
  FView.HeldChanged();
}

void THoldArbiter::ClearTimer() {
  FEnd.Clear();
  CapYours();
  FView.HeldChanged();
}
