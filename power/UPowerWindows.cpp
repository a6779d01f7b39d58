// The power backend: the modes applied through the awake hold and the
// borrowed settings.
#include "power/UPowerWindows.h"

#include <algorithm>

#include "power/UPowerDetail.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"

using namespace PowerDetail;

TWindowsPowerBackend::TWindowsPowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops)
    : FSettings(Settings),
      FOps(std::move(Ops)),
      FHold(*FOps),
      FPlanSlot(*FOps),
      FPlan(FPlanSlot),
      FModeSlots{TModeSlot(*FOps, TPowerSource::Mains), TModeSlot(*FOps, TPowerSource::Battery)},
      FModes{TBorrow(FModeSlots[0]), TBorrow(FModeSlots[1])},
      FLidSlots{TLidSlot(*FOps, TPowerSource::Mains), TLidSlot(*FOps, TPowerSource::Battery)},
      FLids{TBorrow(FLidSlots[0]), TBorrow(FLidSlots[1])} {}

// The execution state and the borrowed settings are ReleaseAll's work; the
// destructor only gives back the request object the hold owns.
TWindowsPowerBackend::~TWindowsPowerBackend() = default;

std::size_t TWindowsPowerBackend::PresentSource() {
  FSourceIndex = SourceIndex(KnownSource(FOps->PowerSource()));
  return FSourceIndex;
}

bool TWindowsPowerBackend::GiveBackModes() {
  FPowerModeFor = kmOff;
  std::size_t present = PresentSource();
  std::exception_ptr error;
  bool ok = false;
  KeepingTheFirstError(error, [&] { ok = FModes[present].GiveBack(RecordsSave()); });
  // Where Windows offers no setter per source, the other source's mode goes
  // back once the PC runs on it again, and stays on record until then.
  KeepingTheFirstError(error, [&] { FModes[1 - present].GiveBack(RecordsSave()); });
  if (error) std::rethrow_exception(error);
  return ok;
}

bool TWindowsPowerBackend::GiveBackPlanModes() {
  std::exception_ptr error;
  bool modes = false;
  bool plan = false;
  KeepingTheFirstError(error, [&] { modes = GiveBackModes(); });
  KeepingTheFirstError(error, [&] { plan = FPlan.GiveBack(RecordsSave()); });
  if (error) std::rethrow_exception(error);
  return modes && plan;
}

bool TWindowsPowerBackend::BorrowPlan(TKiwoMode Mode) {
  if (FPlan.Borrow(PlanGuidToText(*PlanOf(Mode)), RecordsSave())) return true;
  if (FPlan.LastWrite() == TSlotAnswer::Gone) FMissingPlans.push_back(Mode);
  return false;
}

bool TWindowsPowerBackend::BorrowModes(TKiwoMode Mode) {
  if (!FOps->HasOverlays()) return false;
  // A power mode acts only on Balanced (or a plan made from it): the plan
  // it acts on is the user's, and another plan made active ends it.
  TSlotRead plan = FPlanSlot.Read();
  if (plan.Answer != TSlotAnswer::Done) return false;
  // A borrow that raises leaves the mode held as it was, and so this.
  std::size_t present = PresentSource();
  if (!FModes[present].Borrow(PlanGuidToText(*OverlayOf(Mode)), RecordsSave())) {
    FPowerModeFor = kmOff;
    return false;
  }
  // The user's own mode may be Kiwo's already: it counts only where
  // Windows applies it, which a plan not made from Balanced does not.
  if (!FModeSlots[present].Applies(*OverlayOf(Mode))) {
    FPowerModeFor = kmOff;
    FModes[present].GiveBack(RecordsSave());
    return false;
  }
  FPowerModeFor = Mode;
  FPowerModePlan = plan.Value;
  return true;
}

bool TWindowsPowerBackend::MayHold(TKiwoMode Mode) {
  if (!IsPlanMode(Mode)) return true;
  // Power modes that answer: the mode can be held through them (while
  // Balanced is active, which the user may change before then).
  TPowerGuid overlay{};
  if (FOps->HasOverlays() && FOps->PowerGetEffectiveOverlayScheme(&overlay) == 0) return true;
  if (PlanMissing(Mode)) return false;
  // A list Windows cannot give says nothing: the mode is tried when due.
  return FOps->PlanExists(*PlanOf(Mode)).value_or(true);
}

std::unique_ptr<TUniquePowerRequest> TWindowsPowerBackend::HoldRequest(const std::string& Reason, TKiwoMode Mode) {
  // Its outcome is never reported: the execution state holds the PC where
  // power requests are missing.
  auto request = std::make_unique<TUniquePowerRequest>(*FOps);
  request->Reset(FOps->PowerCreateRequestFor(Reason));
  if (*request) {
    bool display = Mode == kmKeepScreenOn && !FDisplayMaySleep;
    FOps->PowerSetRequest(request->Get(), display ? PowerRequestDisplayRequiredType : PowerRequestSystemRequiredType);
  }
  return request;
}

void TWindowsPowerBackend::FollowDisplay(TUniquePowerRequest& Request) {
  if (!Request) return;
  // One type at a time: the one set is given up for the other.
  bool display = !FDisplayMaySleep;
  FOps->PowerClearRequest(Request.Get(), display ? PowerRequestSystemRequiredType : PowerRequestDisplayRequiredType);
  FOps->PowerSetRequest(Request.Get(), display ? PowerRequestDisplayRequiredType : PowerRequestSystemRequiredType);
}

bool TWindowsPowerBackend::PlanMissing(TKiwoMode Mode) const {
  return std::find(FMissingPlans.begin(), FMissingPlans.end(), Mode) != FMissingPlans.end();
}

bool TWindowsPowerBackend::SwitchPlanMode(TKiwoMode Mode) {
  bool missing = PlanMissing(Mode);
  // Between the two plan modes on a PC without the target's plan, the power
  // mode changes in place: the user's own never comes back in between.
  if (FPowerModeFor != kmOff && missing) return BorrowModes(Mode);
  // The published plan first: where it exists, nothing changes for this
  // machine. A power mode Kiwo set goes back first, since Windows applies
  // power modes only on Balanced.
  if (!missing) {
    if (!GiveBackModes()) return false;
    if (BorrowPlan(Mode)) return true;
  }
  // Through the power mode, on the user's own plan.
  if (!FOps->HasOverlays() || !FPlan.GiveBack(RecordsSave())) return false;
  return BorrowModes(Mode);
}

bool TWindowsPowerBackend::HoldLid() {
  TSlotRead active = FPlanSlot.Read();
  if (active.Answer != TSlotAnswer::Done) return false;
  if (!FLidHeld || PlanGuidToText(FLidSlots[0].Plan()) != active.Value) {
    // The hold moves to the plan in force: the old plan's action goes back
    // first, and a record that cannot go back keeps the hold where it is.
    if (!GiveBackLid()) return false;
    for (TLidSlot& slot : FLidSlots) slot.SetPlan(*PlanGuidFromText(active.Value));
  }
  FLidHeld = true;
  bool ok = true;
  for (std::size_t s = 0; s < FLids.size(); ++s) {
    // A policy that manages a source's lid action wins over Kiwo there.
    if (FOps->PowerSettingAccessCheck(SourceOf(s), LidCloseAction) != 0) {
      ok = false;
      continue;
    }
    if (!FLids[s].Borrow(LidDoesNothingText(), RecordsSave())) ok = false;
  }
  return ok;
}

bool TWindowsPowerBackend::GiveBackLid() {
  FLidHeld = false;
  std::exception_ptr error;
  bool ok = true;
  for (TBorrow& lid : FLids)
    KeepingTheFirstError(error, [&] {
      if (!lid.GiveBack(RecordsSave())) ok = false;
    });
  if (error) std::rethrow_exception(error);
  return ok;
}

bool TWindowsPowerBackend::GiveBackAll() {
  std::exception_ptr error;
  bool lid = false;
  bool plan = false;
  KeepingTheFirstError(error, [&] { lid = GiveBackLid(); });
  KeepingTheFirstError(error, [&] { plan = GiveBackPlanModes(); });
  KeepingTheFirstError(error, [&] { SaveIfChanged(); });
  if (error) std::rethrow_exception(error);
  return lid && plan;
}

bool TWindowsPowerBackend::SetLidClosedStaysAwake(bool On) {
  LoadRecords();
  FLidWanted = On;
  FLidRefused = false;
  TKiwoMode held = HeldMode();
  if (On && IsAwakeMode(held))
    FLidRefused = !HoldLid();
  else
    GiveBackLid();
  return !FLidRefused;
}

bool TWindowsPowerBackend::ApplyMode(TKiwoMode Mode) {
  LoadRecords();
  bool ok = ApplyLoaded(Mode);
  // A record that did not parse, or one this PC cannot act on, goes now.
  // After a refusal the refusal is the answer: a save that raises here
  // would hide it, and the caller would take a half-set mode for the one it
  // asked. The caller's next step (Off, or what the rest want) saves again
  // and raises then.
  if (!ok) {
    try {
      SaveIfChanged();
    } catch (const EKiwoFileError&) {
    }
    return false;
  }
  SaveIfChanged();
  return true;
}

bool TWindowsPowerBackend::ApplyLoaded(TKiwoMode Mode) {
  FLidRefused = false;
  switch (Mode) {
    case kmOff: {
      // A plan that will not come back, or a file that raised on the way,
      // must not keep the PC awake: the error goes on once the PC is let go.
      std::exception_ptr error;
      KeepingTheFirstError(error, [&] { GiveBackPlanModes(); });
      KeepingTheFirstError(error, [&] { GiveBackLid(); });
      FScreenOn = false;
      bool ok = FHold.Set(false, false);
      KeepingTheFirstError(error, [&] { SaveIfChanged(); });
      // A refused release is the answer, as in ApplyMode: the caller asks
      // for Off again, and the error raises then, not in the refusal's place.
      if (error && ok) std::rethrow_exception(error);
      return ok;
    }
    case kmKeepScreenOn:
    case kmKeepPcAwake: {
      if (!FLidWanted) GiveBackLid();
      bool ok = GiveBackPlanModes() && FHold.Set(Mode == kmKeepScreenOn && !FDisplayMaySleep, true);
      FScreenOn = ok && Mode == kmKeepScreenOn;
      if (!ok) {
        GiveBackLid();
        return false;
      }
      if (FLidWanted) FLidRefused = !HoldLid();
      return true;
    }
    case kmPowerSaver:
    case kmHighPerf:
      // Plan modes leave the lid as the user set it.
      GiveBackLid();
      if (!FHold.Set(false, false)) return false;
      FScreenOn = false;
      return SwitchPlanMode(Mode);
  }
  return false;
}

bool TWindowsPowerBackend::ReleaseAll() {
  LoadRecords();
  // Let go first: a give-back that raises leaves nothing held. Done only
  // when everything is.
  FScreenOn = false;
  // Asked twice before it counts as refused: the PC must not stay held
  // past a sign-out or Exit for one passing refusal.
  bool released = FHold.Set(false, false) || FHold.Set(false, false);
  return GiveBackAll() && released;
}

bool TWindowsPowerBackend::RecoverFromUncleanExit() {
  // What the last run left is read anew and given back whatever the file
  // says of the last exit: a record Kiwo keeps is Kiwo's value and the
  // user's, and goes back only while Kiwo's value is in force, so a record
  // that stands after a clean end (one Windows refused) is safe to retry.
  FRecordsLoaded = false;
  LoadRecords();
  return GiveBackAll();
}

bool TWindowsPowerBackend::LetDisplaySleep(bool MaySleep) {
  FDisplayMaySleep = MaySleep;
  if (FScreenOn) return FHold.Set(!MaySleep, true);
  return true;
}

TPowerStatus TWindowsPowerBackend::PowerStatus() {
  TPowerStatus status;
  status.OnBattery = FOps->PowerSource() == TPowerSource::Battery;
  status.BatteryPercent = FOps->BatteryPercent();
  return status;
}

IPowerBackendRef CreatePowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops) {
  return std::shared_ptr<TWindowsPowerBackend>(new TWindowsPowerBackend(Settings, std::move(Ops)));
}

#ifdef _WIN32
IPowerBackendRef CreatePowerBackend(TKiwoSettings& Settings) {
  return CreatePowerBackend(Settings, CreateWin32PowerOps());
}
#endif
