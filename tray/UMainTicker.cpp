// The tray's tick: one timer for every wait that is no handle in the
// message loop (a session's countdown and end, its reminder, a retry, a
// snapshot of the processes, a reload due), set to what the next of them
// needs, and off while none does.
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

void TKiwoMain::UpdateTicker() {
  // Something owed (a give-back Windows refused, a display hold refused) is
  // asked for again at each tick until it holds.
  if (FTicker == nullptr) return;
  bool owes = FArbiter.Started() && FArbiter.Backend().Owes();
  // The processes the holds are bound to are waited for in the message
  // loop; only those beyond what one wait holds are looked at every second.
  // A trigger's wait (a snapshot due, the schedule's next boundary) sets the
  // interval alone.
  std::vector<std::uintptr_t> processes;
  for (const THold& hold : FArbiter.Holds().Items())
    if (hold.Process) processes.push_back(hold.Process.Handle());
  FTriggers.AddPausedProcesses(processes);
  bool unwatched = HandleAllocated() && !Backend().WatchProcesses(*this, processes);
  bool retrying = owes || FOptions.Retrying();
  if (!retrying) FRetryMs = 1000;
  FRetryTick = false;
  if (FArbiter.TimerEnd().Active() || FOptions.NeedsTicks() || unwatched || FArbiter.HoldsExpire()) {
    FTicker->SetInterval(1000);
    FTicker->SetEnabled(true);
  } else if (retrying) {
    FRetryTick = true;
    std::optional<std::uint64_t> wake = FTriggers.WakeAfter();
    FTicker->SetInterval(static_cast<unsigned>(wake ? std::min<std::uint64_t>(std::max<std::uint64_t>(*wake, 250), FRetryMs) : FRetryMs));
    FTicker->SetEnabled(true);
  } else if (std::optional<std::uint64_t> wake = FTriggers.WakeAfter()) {
    FTicker->SetInterval(static_cast<unsigned>(std::min<std::uint64_t>(std::max<std::uint64_t>(*wake, 250), 0x7FFFFFFF)));
    FTicker->SetEnabled(true);
  } else {
    FTicker->SetEnabled(false);
  }
}

void TKiwoMain::Tick(TObject*) {
  // Each part whatever the one before it raised (a settings file that
  // cannot be written raises at every look): a session's end still comes,
  // a program's end is still heard. A request inside it is answered
  // "busy", or the tick's end would undo what it was told.
  auto changing = FArbiter.ChangeUnderWay();
  // A retry's tick: the next one waits twice as long, if it is needed.
  if (FRetryTick) FRetryMs = std::min(FRetryMs * 2, 60000u);
  std::exception_ptr error;
  KeepingTheFirstError(error, [this] { FOptions.Tick(); });
  KeepingTheFirstError(error, [this] { DropEndedHolds(); });
  KeepingTheFirstError(error, [this] { FTriggers.Tick(); });
  KeepingTheFirstError(error, [this] {
    const TTimerEnd& end = FArbiter.TimerEnd();
    if (end.Active() && end.Reached()) {
      CancelTimer();
      std::exception_ptr off;
      KeepingTheFirstError(off, [this] { SetMode(kmOff, false); });
      ShowBalloon(GetString(skTimerExpired));
      if (off) std::rethrow_exception(off);
    } else {
      Remind(true);
      UpdateTip();
    }
  });
  KeepingTheFirstError(error, [this] { UpdateTicker(); });
  if (error) std::rethrow_exception(error);
}

void TKiwoMain::Remind(bool MayShow) {
  const TTimerEnd& end = FArbiter.TimerEnd();
  int before = FOptions.InForce().RemindBeforeEnd;
  std::int64_t left = end.SecondsLeft();
  if (before <= 0 || !end.Active() || Yours() == kmOff) {
    FReminderArmed = false;
    FReminderSpan = 0;
    return;
  }
  // Armed by an end farther off than the reminder (one set that close has
  // just been chosen: nothing to remind of), once for each time it is. The
  // span is the end's as the user set it; an extension keeps it.
  if (left > before * 60) {
    if (!FReminderArmed && FExtending == 0) FReminderSpan = static_cast<std::uint64_t>(left);
    FReminderArmed = true;
    return;
  }
  if (!FReminderArmed || !MayShow) return;
  FReminderArmed = false;
  ShowBalloon(FormatOne(GetString(skReminder), DurationCaption(before)));
  FReminderShown = true;
}

void TKiwoMain::ReminderClicked() {
  if (!FReminderShown) return;
  FReminderShown = false;
  // As long again as the end was when it was set, to the minute.
  ExtendTimer(static_cast<int>((FReminderSpan + 59) / 60));
  UpdateTip();
}
