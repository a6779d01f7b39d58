// The one room that changes who holds the PC: asks weighed before they are
// granted, claims reconciled, ends carried out, and the shut-down step.
#include "tray/UArbiter.h"

#include <algorithm>

#include "common/UFirstError.h"
#include "common/UText.h"
#include "power/UPowerWindows.h"
#include "settings/USettings.h"
#include "tray/UPolicies.h"

THoldArbiter::THoldArbiter(TKiwoSettings& Settings, IProcessPort& Processes, IClock& Clock, ITrayView& View)
    : FSettings(Settings), FProcesses(Processes), FClock(Clock), FView(View), FHolds(Processes), FEnd(Clock) {}

THoldArbiter::~THoldArbiter() { Close(); }

void THoldArbiter::Start(IPowerOpsRef Ops) {
  FBackend = CreatePowerBackend(FSettings, std::move(Ops));
  // Before CleanExit is written: recovery reads what the last run left.
  FBackend->RecoverFromUncleanExit();
  FSettings.WriteCleanExit(false);
  FCleanExitOnFile = false;
}

void THoldArbiter::Close() noexcept {
  FEnd.Clear();
  FHolds.Clear();
  FBackend.reset();
}

void THoldArbiter::Look() {
  // The backend follows what changed under Kiwo before anything is shown:
  // a lock or a click that comes before Windows' own notification must
  // not show a world Kiwo has not looked at.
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
  if (InForce() == nullptr && FYours != FMode) {
    if (FYours == kmOff) FYoursDeadline = 0;
    FYours = FMode;
  }
  if (IsPlanMode(FMode)) FView.WatchPowerModes();
  // Yours ended: so did its end. A cycle passing a refused mode keeps it
  // for the mode it lands on. Under the organization's limit, whatever
  // became yours ends in time.
  if (FYours == kmOff && FCycling == 0) FEnd.Clear();
  CapYours();
  FView.HeldChanged();
  RecordProgramHolds();
  if (error) std::rethrow_exception(error);
}

void THoldArbiter::LookQuietly() noexcept {
  // Showing raises again while the file fails; the first error is the one
  // the caller shows.
  try {
    Look();
  } catch (...) {
  }
}

std::exception_ptr THoldArbiter::LookBeforeAsk() {
  FRefusal = TRemoteReason::None;
  // Asked for a mode: the triggers wake from a shut-down step that did not
  // end Kiwo (a sign-out).
  std::exception_ptr error;
  KeepingTheFirstError(error, [this] {
    if (FTriggers != nullptr) FTriggers->Resume();
  });
  // The user may have changed the plan or power mode since Kiwo last
  // looked: the mode to leave is the one in force. A look that raises (a
  // record the file would not take) is no reason not to carry out the
  // ask: its error is raised once the ask is done.
  KeepingTheFirstError(error, [this] { Look(); });
  return error;
}

bool THoldArbiter::AskYours(TKiwoMode AMode, bool AQuiet, bool KeepOnRefusal) {
  TGuard changing(FChanging);
  std::exception_ptr error = LookBeforeAsk();
  bool granted = false;
  KeepingTheFirstError(error, [&] { granted = AskYoursLooked(AMode, AQuiet, KeepOnRefusal); });
  if (error) std::rethrow_exception(error);
  return granted;
}

bool THoldArbiter::AskYoursLooked(TKiwoMode AMode, bool AQuiet, bool KeepOnRefusal) {
  if (AMode == FYours && Wanted() == FMode) return true;
  // Not offered where the organization took them away: a hotkey, a cycle
  // or a request meets the same refusal as a greyed item.
  if (IsPlanMode(AMode) && FPlanModesDisabled) {
    FRefusal = TRemoteReason::PlanModesOff;
    return false;
  }
  if (!Allows(AMode)) {
    FRefusal = TRemoteReason::ModeNotAllowed;
    return false;
  }
  if (BatteryTooLowFor(AMode)) {
    FRefusal = TRemoteReason::BatteryLow;
    if (!AQuiet) FView.ShowBalloon(GetString(skBatteryLow));
    return false;
  }
  // A plan mode that waits behind a stronger hold is asked of Windows only
  // when that hold ends: one this PC can never hold is refused now, as it
  // would be then, rather than accepted and lost later.
  if (IsPlanMode(AMode) && StrongestMode(AMode, FHolds.Items()) != AMode && !FBackend->MayHold(AMode)) {
    FRefusal = TRemoteReason::PlanUnavailable;
    if (!AQuiet) FView.ShowBalloon(GetString(skPlanUnavailable));
    if (KeepOnRefusal) {
      Look();
    } else {
      // Yours falls back to Off, as a refused click's always does: the PC
      // goes to what the other holds want, not on holding what yours was.
      FYours = kmOff;
      Settle(true);
      // Settling may meet a refusal of its own; the asker hears of its own.
      FRefusal = TRemoteReason::PlanUnavailable;
    }
    return false;
  }
  TAsk ask;
  ask.HasYours = true;
  ask.Yours = AMode;
  ask.KeepOnRefusal = KeepOnRefusal;
  // A mode chosen from Off is a new hold under the organization's limit.
  if (FYours == kmOff) FYoursDeadline = 0;
  // Bound by the limit whatever the ask raised (a settings file that
  // cannot be written): a hold that came into force must end in time.
  bool granted = false;
  std::exception_ptr error;
  KeepingTheFirstError(error, [&] { granted = Bring(AQuiet, ask); });
  CapYours();
  if (error) std::rethrow_exception(error);
  return granted;
}

bool THoldArbiter::AskProgram(THold Hold) {
  TGuard changing(FChanging);
  std::exception_ptr error = LookBeforeAsk();
  bool granted = false;
  KeepingTheFirstError(error, [&] { granted = AskProgramLooked(std::move(Hold)); });
  if (error) std::rethrow_exception(error);
  return granted;
}

bool THoldArbiter::AskProgramLooked(THold Hold) {
  // The process first: one that has ended (or never ran) changes nothing.
  if (!Hold.Process && Hold.Connection == 0) {
    bool denied = Hold.ProcessName.empty() && FProcesses.MayNotOpen(Hold.Pid);
    FRefusal = denied ? TRemoteReason::AccessDenied : TRemoteReason::NoProcess;
    return false;
  }
  if (BatteryTooLowFor(Hold.Mode)) {
    FRefusal = TRemoteReason::BatteryLow;
    return false;
  }
  if (!Allows(Hold.Mode)) {
    FRefusal = TRemoteReason::ModeNotAllowed;
    return false;
  }
  if (FHolds.Count(THoldOwner::Program) >= MaxProgramHolds) {
    FRefusal = TRemoteReason::TooManyHolds;
    return false;
  }
  Hold.Owner = THoldOwner::Program;
  if (FMaxHoldSeconds != 0) Hold.ExpiresAt = FClock.GetTickCount64() + FMaxHoldSeconds * 1000;
  // The process a --pid names, for good: its start beside its number.
  if (Hold.ProcessName.empty() && Hold.Connection == 0 && Hold.Started == 0 && Hold.Process)
    Hold.Started = FProcesses.StartTime(Hold.Process.Handle());
  TAsk ask;
  ask.Hold = &Hold;
  ask.RequestReason = "Kiwo: " + Hold.Who + (Hold.Why.empty() ? "" : " \xE2\x80\x94 " + Hold.Why);
  std::uint64_t connection = Hold.Connection;
  bool ok = Bring(false, ask);
  if (ok && connection != 0) FConnections.push_back(connection);
  FView.UpdateTicker();
  return ok;
}

void THoldArbiter::TellConnections() {
  std::string by = FEndingBy.empty() ? "Windows refused the mode it held" : FEndingBy;
  std::vector<std::uint64_t> ended;
  std::erase_if(FConnections, [&](std::uint64_t c) {
    bool held = std::any_of(FHolds.Items().begin(), FHolds.Items().end(),
                            [c](const THold& h) { return h.Connection == c; });
    if (!held) ended.push_back(c);
    return !held;
  });
  if (FConnectionOwner != nullptr)
    for (std::uint64_t c : ended) FConnectionOwner->LetGo(c, by);
}

bool THoldArbiter::EndConnection(std::uint64_t Connection) {
  // Its own end: nothing to tell it.
  std::erase(FConnections, Connection);
  TGuard changing(FChanging);
  if (FHolds.EndIf([Connection](const THold& h) { return h.Connection == Connection; }) == 0) return false;
  Settle(true);
  return true;
}

bool THoldArbiter::Bring(bool AQuiet, TAsk& Ask) {
  // However it ends, the connections whose holds went hear of it.
  struct TTell {
    THoldArbiter& Self;
    ~TTell() { Self.TellConnections(); }
  } tell{*this};
  TKiwoMode target = StrongestMode(Ask.HasYours ? Ask.Yours : FYours, FHolds.Items(), Ask.Hold);
  if (target == FMode) {
    Grant(Ask);
    Look();
    return true;
  }
  bool ok = false;
  bool decided = false;
  try {
    // Something may be held again: a shut-down step that already ran (a
    // sign-out that did not end Kiwo) must run again at the end, and a kill
    // before then must leave the next start its recovery.
    // Holds are asked for again: the record follows them from now.
    FHoldsRecordKept = false;
    if (FShutDownDone) {
      FSettings.WriteCleanExit(false);
      FCleanExitOnFile = false;
      FShutDownDone = false;
    }
    ok = FBackend->ApplyMode(target);
    decided = true;
    if (ok) {
      Grant(Ask);
      // The mode is on; closing the lid still does what Windows says.
      if (FBackend->LidRefused() && !AQuiet) FView.ShowLidRefused();
    } else {
      bool plan = IsPlanMode(target);
      FRefusal = plan ? TRemoteReason::PlanUnavailable : TRemoteReason::ModeFailed;
      Refuse(Ask);
      // What the other holds want, else Off; Off again if that fails too.
      TKiwoMode rest = Wanted();
      if (rest == kmOff || (rest != FBackend->HeldMode() && !FBackend->ApplyMode(rest))) FBackend->ApplyMode(kmOff);
      if (!AQuiet) FView.ShowBalloon(GetString(plan ? skPlanUnavailable : skModeFailed));
    }
  } catch (...) {
    // A settings file that raised half-way: the tray still tells the truth
    // before the error is shown, and an ask the PC did not get is not
    // granted as if it had been.
    LookQuietly();
    if (!decided) {
      if (FBackend->HeldMode() == target)
        Grant(Ask);
      else
        Refuse(Ask);
      LookQuietly();
    }
    throw;
  }
  Look();
  return ok;
}

void THoldArbiter::Grant(TAsk& Ask) {
  if (Ask.HasYours) FYours = Ask.Yours;
  if (Ask.Hold == nullptr) return;
  if (!Ask.RequestReason.empty()) Ask.Hold->Request = FBackend->HoldRequest(Ask.RequestReason, Ask.Hold->Mode);
  FHolds.Add(std::move(*Ask.Hold));
  Ask.Hold = nullptr;
}

void THoldArbiter::Refuse(TAsk& Ask) {
  if (Ask.HasYours) {
    // A refused mode of yours falls back to Off, as a click's always did;
    // a request keeps what was.
    if (!Ask.KeepOnRefusal) FYours = kmOff;
  } else if (Ask.Hold != nullptr) {
    // Never in the list: its owner hears of it, and a trigger waits for
    // its condition to end and come back rather than asking at every look.
    if (Ask.Hold->Owner == THoldOwner::Trigger) TellOwner(*Ask.Hold, THoldEnd::Refused);
    Ask.Hold = nullptr;
  } else {
    RefusedInForceGivesWay();
  }
}

void THoldArbiter::RefusedInForceGivesWay() {
  const THold* hold = InForce();
  if (hold == nullptr) {
    FYours = kmOff;
    return;
  }
  THold taken;
  if (FHolds.Take(hold->Serial, taken) && taken.Owner == THoldOwner::Trigger) TellOwner(taken, THoldEnd::Refused);
}

void THoldArbiter::TellOwner(THold& Hold, THoldEnd Why) {
  if (FTriggers != nullptr) FTriggers->HoldEnded(Hold, Why);
}

bool THoldArbiter::Settle(bool AQuiet) {
  TAsk rest;
  return Bring(AQuiet, rest);
}

bool THoldArbiter::Follow(THold& Hold, const TClaimHold& Claim) {
  bool changed = Hold.Who != Claim.Who || !SameFileNameText(Hold.ProcessName, Claim.ProcessName);
  Hold.Who = Claim.Who;
  if (Claim.ProcessName.empty()) return changed;
  if (changed || !Hold.Process) {
    Hold.Process.Reset();
    Hold.Pid = 0;
    Hold.ProcessName = Claim.ProcessName;
    // Held while any process of the name runs, as --while holds. One that
    // Kiwo may not open (another user's, a service) still holds while the
    // snapshot sees it, looked for again at every snapshot.
    Hold.Process = WatchProcessNamed(FProcesses, Claim.ProcessName, Hold.Pid);
  }
  return changed;
}

void THoldArbiter::Reconcile(const std::vector<TClaimHold>& Claims, bool Snapshot) {
  TGuard changing(FChanging);
  // A claim of a mode the organization does not allow is no claim: its
  // hold ends, and none starts.
  auto claimFor = [this, &Claims](const std::string& Key) -> const TClaimHold* {
    for (const TClaimHold& c : Claims)
      if (c.Key == Key && Allows(c.Mode)) return &c;
    return nullptr;
  };
  auto isTrigger = [](const THold& h) { return h.Owner == THoldOwner::Trigger; };
  // Who holds is worked out from the world as it is now, never kept
  // because it held before: a hold whose claim ended goes, one whose claim
  // changed (another program of its list, the end of the ranges that now
  // hold) names and follows what it now holds for.
  bool changed = FHolds.EndIf([&](const THold& h) { return isTrigger(h) && claimFor(h.Why) == nullptr; }) > 0;
  FHolds.ForEach([&](THold& h) {
    if (!isTrigger(h)) return;
    changed = Follow(h, *claimFor(h.Why)) || changed;
  });
  std::vector<const TClaimHold*> fresh;
  for (const TClaimHold& claim : Claims) {
    bool held = std::any_of(FHolds.Items().begin(), FHolds.Items().end(),
                            [&](const THold& h) { return isTrigger(h) && h.Why == claim.Key; });
    if (!held && claim.MayStart && Allows(claim.Mode)) fresh.push_back(&claim);
  }
  // The ends and changes come into force with the first new hold, or
  // alone where no new one is asked for.
  for (const TClaimHold* claim : fresh) {
    THold hold;
    hold.Owner = THoldOwner::Trigger;
    hold.Mode = claim->Mode;
    hold.Why = claim->Key;
    Follow(hold, *claim);
    // A program only an earlier snapshot saw, and that cannot be opened
    // now, may have ended since: the next snapshot tells.
    if (!claim->ProcessName.empty() && !hold.Process && !Snapshot) continue;
    TAsk ask;
    ask.Hold = &hold;
    Bring(true, ask);
    changed = false;
  }
  if (changed) Settle(true);
}

bool THoldArbiter::EndYours() {
  TGuard changing(FChanging);
  FYours = kmOff;
  return Settle(true);
}

std::size_t THoldArbiter::EndWho(const std::string& Name) {
  TGuard changing(FChanging);
  FEndingBy = "off --who " + Name;
  std::size_t ended = FHolds.EndWho(Name);
  Settle(true);
  FEndingBy.clear();
  return ended;
}

void THoldArbiter::EndTriggersByHand() {
  std::vector<std::uint64_t> serials;
  for (const THold& hold : FHolds.Items())
    if (hold.Owner == THoldOwner::Trigger) serials.push_back(hold.Serial);
  for (std::uint64_t serial : serials) {
    THold taken;
    if (FHolds.Take(serial, taken)) TellOwner(taken, THoldEnd::ByHand);
  }
}

void THoldArbiter::EndAll(bool AQuiet, const std::string& By) {
  TGuard changing(FChanging);
  FEndingBy = By;
  EndTriggersByHand();
  FHolds.Clear();
  // Off also when yours is Off already: the programs' holds went.
  FYours = kmOff;
  Settle(AQuiet);
  FEndingBy.clear();
}

bool THoldArbiter::DropEnded(bool& TriggerEnded) {
  bool expired = DropExpired();
  return FHolds.DropEnded(TriggerEnded) || expired;
}

void THoldArbiter::LetDisplaySleep(bool MaySleep) {
  FBackend->LetDisplaySleep(MaySleep);
  // Each Keep Screen On hold's own request too: behind the lock it holds
  // the system only.
  FHolds.ForEach([this](THold& Hold) {
    if (Hold.Mode == kmKeepScreenOn && Hold.Request) FBackend->FollowDisplay(*Hold.Request);
  });
  Look();
}

bool THoldArbiter::SetLidClosedStaysAwake(bool On) { return FBackend->SetLidClosedStaysAwake(On); }

