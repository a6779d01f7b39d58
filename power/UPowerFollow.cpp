// The power backend following the world: the user's own plan, power mode
// and lid, a change of source, a give-back owed; and what the tray shows,
// computed from the slots' states at the last look.
#include "power/UPowerWindows.h"

#include "common/UFirstError.h"
#include "power/UPowerDetail.h"

using namespace PowerDetail;

void TWindowsPowerBackend::FollowPlanModes() {
  // The user picked another plan over Kiwo's: theirs stands, and the record
  // goes; a plan owed is asked for again.
  FPlan.Follow(RecordsSave());
  std::size_t present = PresentSource();
  if (FPowerModeFor != kmOff) {
    TSlotRead plan = FPlanSlot.Read();
    TBorrow& mode = FModes[present];
    std::string wanted = PlanGuidToText(*OverlayOf(FPowerModeFor));
    bool ends = false;
    if (plan.Answer == TSlotAnswer::Done && plan.Value != FPowerModePlan) {
      // The user made a plan of their own active: no power mode applies
      // there, and Kiwo's ends.
      ends = true;
    } else if (mode.State() == TBorrowState::Held && mode.KiwoInForce() == wanted) {
      // The user picked another mode in Settings: theirs stands on this
      // source, and Kiwo's mode ends everywhere.
      mode.Follow(RecordsSave());
      ends = mode.State() != TBorrowState::Held;
    } else {
      // The PC moved to another source: the mode the user asked for holds
      // there too (in place of the other plan mode Kiwo left there before),
      // recorded and set as on the first. A record the file would not take
      // leaves the mode unset there, and it ends as a refused one does: the
      // tray shows the PC as it is (not in Kiwo's mode), and a later look
      // must not set it behind the user's back once the file heals.
      try {
        ends = !mode.Borrow(wanted, RecordsSave());
      } catch (...) {
        std::exception_ptr error = std::current_exception();
        KeepingTheFirstError(error, [this] { GiveBackModes(); });
        std::rethrow_exception(error);
      }
    }
    if (ends) GiveBackModes();
  }
  for (TBorrow& mode : FModes)
    if (mode.State() == TBorrowState::Owed) mode.Follow(RecordsSave());
}

void TWindowsPowerBackend::LookAtAppliedMode() {
  // A mode of Kiwo's that Windows does not apply (another plan in force)
  // holds nothing: what the tray shows rests on what Windows applies, for
  // the very source and value looked at.
  FModeApplies.reset();
  std::string kiwos = FModes[FSourceIndex].KiwoInForce();
  if (kiwos.empty()) return;
  bool applies = FModeSlots[FSourceIndex].Applies(*PlanGuidFromText(kiwos));
  FModeApplies = TModeLook{FSourceIndex, kiwos, applies};
}

void TWindowsPowerBackend::FollowLid() {
  for (TBorrow& lid : FLids)
    if (lid.State() == TBorrowState::Owed) lid.Follow(RecordsSave());
  if (!FLidHeld) return;
  if (!FLidWanted || !IsAwakeMode(HeldMode())) {
    GiveBackLid();
    return;
  }
  // Another plan made active while an awake mode holds the lid: the hold
  // follows it, whether the old plan's lid needed a record or not. A
  // choice the user made in the plan Kiwo holds stands.
  TSlotRead active = FPlanSlot.Read();
  if (active.Answer == TSlotAnswer::Done && active.Value != PlanGuidToText(FLidSlots[0].Plan())) {
    FLidRefused = !HoldLid();
    return;
  }
  for (TBorrow& lid : FLids) lid.Follow(RecordsSave());
}

void TWindowsPowerBackend::FollowChanges() {
  LoadRecords();
  std::exception_ptr error;
  KeepingTheFirstError(error, [&] { FollowPlanModes(); });
  LookAtAppliedMode();
  KeepingTheFirstError(error, [&] { FollowLid(); });
  // A display hold Windows refused once (at an unlock) is asked for again.
  if (FScreenOn && !FDisplayMaySleep && (FHold.Flags() & ES_DISPLAY_REQUIRED_FLAG) == 0) FHold.Set(true, true);
  KeepingTheFirstError(error, [&] { SaveIfChanged(); });
  if (error) std::rethrow_exception(error);
}

TKiwoMode TWindowsPowerBackend::HeldMode() const {
  std::uint32_t flags = FHold.Flags();
  if ((flags & ES_DISPLAY_REQUIRED_FLAG) != 0) return kmKeepScreenOn;
  // Locked with the display let go: still Keep Screen On, as long as the
  // system is held.
  if (FScreenOn && FDisplayMaySleep && (flags & ES_SYSTEM_REQUIRED_FLAG) != 0) return kmKeepScreenOn;
  if ((flags & ES_SYSTEM_REQUIRED_FLAG) != 0 || FHold.RequestActive()) return kmKeepPcAwake;
  // A plan mode is what Kiwo's value in force says: one it holds, or one
  // Windows would not let it give back.
  TKiwoMode plan = ModeOfValue(FPlan.KiwoInForce());
  if (plan != kmOff) return plan;
  std::string kiwos = FModes[FSourceIndex].KiwoInForce();
  bool looked = FModeApplies && FModeApplies->Source == FSourceIndex && FModeApplies->Value == kiwos;
  if (looked && !FModeApplies->Applies) return kmOff;
  return ModeOfValue(kiwos);
}

