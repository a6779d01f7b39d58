// Who holds the PC, decided in one room. The arbiter owns the power backend,
// yours, the programs' and the triggers' holds, the session's end, the last
// refusal, the guard against a change already under way and the shut-down
// step with its CleanExit. The menu, the requests, the options and the
// triggers ask it; the tray shows what it holds.
//
// An ask is weighed before anything changes: the PC is put into what it
// would want with the ask granted, and only a grant enters the list or
// yours. A refused ask was never in, so nothing has to be taken back.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "power/UPowerBackend.h"
#include "power/UPowerOps.h"
#include "remote/URemote.h"
#include "tray/UHolds.h"
#include "tray/UTimerEnd.h"
#include "tray/UTrayView.h"

class TKiwoSettings;

// Why a hold ended other than by its own reason ending.
enum class THoldEnd : std::uint8_t {
  ByHand,   // Off, Release all, "off --all"
  Refused,  // Windows refused the mode it asked for
};

// The triggers: told when a hold of theirs ended by another's doing, and
// when Kiwo let go of everything and when it is asked for a mode again.
class IHoldOwner {
 public:
  // Hold is out of the list already; its process watch is the owner's to
  // keep.
  virtual void HoldEnded(THold& Hold, THoldEnd Why) = 0;
  virtual void Stop() = 0;
  virtual void Resume() = 0;

 protected:
  ~IHoldOwner() = default;
};

// The channel's holding connections: told when a hold of theirs ended by
// another's doing, By saying what ended it ("off --all").
class IConnectionHolds {
 public:
  virtual void LetGo(std::uint64_t Connection, const std::string& By) = 0;

 protected:
  ~IConnectionHolds() = default;
};

// One trigger's claim on the world as it is now.
struct TClaimHold {
  std::string Key;  // the trigger's key, which its hold carries as Why
  TKiwoMode Mode = kmOff;
  std::string Who;          // "while obs64.exe runs"
  std::string ProcessName;  // a running-trigger's program; empty for the rest
  // Neither paused by hand nor below the battery threshold: may start a hold.
  bool MayStart = true;
};

class THoldArbiter {
 public:
  THoldArbiter(TKiwoSettings& Settings, IProcessPort& Processes, IClock& Clock, ITrayView& View);
  ~THoldArbiter();
  THoldArbiter(const THoldArbiter&) = delete;
  THoldArbiter& operator=(const THoldArbiter&) = delete;

  // The backend over Ops. What an earlier run left is put back first, then
  // CleanExit says "0" until the shut-down step got through.
  void Start(IPowerOpsRef Ops);
  bool Started() const { return FBackend != nullptr; }
  // The holds go, then the backend (which gives back what it held).
  void Close() noexcept;
  void SetTriggerOwner(IHoldOwner* Owner) { FTriggers = Owner; }
  void SetConnectionOwner(IConnectionHolds* Owner) { FConnectionOwner = Owner; }

  // What the tray shows and the requests answer.
  TKiwoMode Mode() const { return FMode; }
  TKiwoMode Yours() const { return FYours; }
  const THolds& Holds() const { return FHolds; }
  // The hold whose mode is in force; null when yours is.
  const THold* InForce() const { return StrongestHold(FYours, FHolds.Items()); }
  const TTimerEnd& TimerEnd() const { return FEnd; }
  // Why the last ask was refused.
  TRemoteReason Refusal() const { return FRefusal; }
  // The backend to read; what changes it goes through the arbiter.
  const IPowerBackend& Backend() const { return *FBackend; }
  TPowerStatus PowerStatus() const { return FBackend->PowerStatus(); }
  // Behind a lock screen Keep Screen On lets the display sleep (the mode
  // stays), and the tray shows what Windows let Kiwo hold.
  void LetDisplaySleep(bool MaySleep);
  // The lid option; false where Windows refused its part (the mode stays).
  bool SetLidClosedStaysAwake(bool On);
  // What CleanExit says on file as Kiwo last wrote it.
  bool CleanExitOnFile() const { return FCleanExitOnFile; }

  // Counts a change under way for as long as it lives.
  class TGuard {
   public:
    explicit TGuard(int& Count) : FCount(Count) { ++FCount; }
    ~TGuard() { --FCount; }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

   private:
    int& FCount;
  };
  // A change is under way: an ask that arrives inside it (a send the
  // shell's pumps dispatch) is to be answered "busy".
  bool Busy() const { return FChanging > 0; }
  TGuard ChangeUnderWay() { return TGuard(FChanging); }
  // A cycle passes refused modes: the session's end stays for the mode it
  // lands on.
  TGuard Cycling() { return TGuard(FCycling); }

  // The settings in force that bound every ask.
  void SetBatteryThreshold(int Percent) { FBatteryThreshold = Percent; }
  // The organization took the plan modes away (or gave them back): yours
  // goes Off at once if it is one.
  void SetPlanModesDisabled(bool Disabled) { SetModePolicy(0xFF, Disabled, 0); }
  // The modes the organization allows (ModeAllowedBy's bits; the plan modes
  // out when PlanModesOff) and the longest a hold lasts (0: no limit). A
  // hold of a mode taken away ends at once, yours, a program's and a
  // trigger's; one that would last longer ends at the limit.
  void SetModePolicy(std::uint8_t Allowed, bool PlanModesOff, unsigned MaxHoldMinutes);
  bool Allows(TKiwoMode Mode) const;
  // A program's hold ends at the limit: the tick looks each second.
  bool HoldsExpire() const {
    return std::any_of(FHolds.Items().begin(), FHolds.Items().end(), [](const THold& h) { return h.ExpiresAt != 0; });
  }
  unsigned MaxHoldMinutes() const { return static_cast<unsigned>(FMaxHoldSeconds / 60); }
  // On battery below "StopBelowBattery" a keep-awake mode may not run; an
  // unknown charge is never a reason.
  bool BatteryTooLowFor(TKiwoMode Mode) const;

  // The backend follows what changed under Kiwo (the power source, the
  // user's own plan or power mode, a give-back owed), and the tray shows
  // what is held. Raises a file error once all that is done.
  void Look();

  // Yours: the menu, the hotkeys, a request bound to no process. Refused,
  // yours is Off (a click), or stays as it was with KeepOnRefusal (a
  // request changes nothing when refused).
  bool AskYours(TKiwoMode Mode, bool Quiet, bool KeepOnRefusal);
  // A program's hold, its process watched already (an empty watch is
  // refused: the process ended, or Kiwo may not open it).
  bool AskProgram(THold Hold);
  // The triggers' claims on the world now: a hold with no claim ends, one
  // whose claim changed follows it, a new claim is asked for (one refused
  // is told to its owner). The ends and the first new hold come into force
  // together, so that a hand-over never lets the PC go. Snapshot: the
  // running programs were just looked for, so one Kiwo may not open holds
  // on the snapshot's word.
  void Reconcile(const std::vector<TClaimHold>& Claims, bool Snapshot);

  // "off": yours ends; false when Windows refused what the rest want.
  bool EndYours();
  // What the holds want is what the PC holds.
  bool Settled() const { return FMode == Wanted(); }
  // "off --who NAME": every hold NAME made; how many.
  std::size_t EndWho(const std::string& Name);
  // Release all, "off --all": every hold and yours; triggers pause. By is
  // what the holding connections are told ended their holds.
  void EndAll(bool Quiet, const std::string& By = "Release all");
  // A channel connection closed: its hold ends (none: false).
  bool EndConnection(std::uint64_t Connection);
  // Off by hand: each trigger's hold ends until its condition ends.
  void EndTriggersByHand();
  // Programs' holds whose process ended go (a trigger's whose program ended
  // is only let go of its watch: TriggerEnded); true when any went. The PC
  // keeps what it holds until Settle.
  bool DropEnded(bool& TriggerEnded);
  // What the holds want comes into force; what Windows refuses gives way
  // (the hold in force, else yours).
  bool Settle(bool Quiet);
  // Below the battery threshold on battery every awake hold ends, the
  // programs' too.
  void StopIfBatteryTooLow();

  // Yours ends after a time or at a clock time (a request, the Timer
  // sub-menu); none keeps it on until it is turned off.
  void EndYoursAfterSeconds(std::uint64_t Seconds);
  void EndYoursAtClockTime(unsigned MinuteOfDay);
  void EndYoursAtEndOfDay();
  void ClearTimer();

  // Kiwo lets go of everything (Exit, a sign-out): the holds end, what was
  // borrowed goes back, and the records and CleanExit are written in one
  // go. Marked done only once every part got through; a part that raised is
  // tried again by the next call.
  // Tell: the holding connections hear that their holds ended (a sign-out
  // Kiwo lives on after); otherwise they break with the process.
  void ShutDown(bool Tell = false);
  // The records the file must hold are put back into it (a save from
  // outside that lost them).
  void WriteRecords();
  // The programs' holds bound to a process (--pid, --while) that the last
  // run recorded, taken back where their process still runs: a --pid only
  // for the very process it was (its number and its start), a --while for
  // any process of its name. Each taken back is asked for as it was.
  void TakeBackProgramHolds();
  // ProgramHolds as the file must hold it now.
  std::string ProgramHoldsOnRecord() const { return FRecordedHolds.value_or(std::string()); }

 private:
  // What an ask would change: yours, or a hold not yet in the list.
  struct TAsk {
    bool HasYours = false;
    TKiwoMode Yours = kmOff;
    bool KeepOnRefusal = false;
    THold* Hold = nullptr;
    // The granted hold's own power request names this.
    std::string RequestReason;
  };
  TKiwoMode Wanted() const { return StrongestMode(FYours, FHolds.Items()); }
  // The world as it is before an ask; the look's own error, for the ask
  // to raise once it is done.
  std::exception_ptr LookBeforeAsk();
  bool AskYoursLooked(TKiwoMode Mode, bool Quiet, bool KeepOnRefusal);
  bool AskProgramLooked(THold Hold);
  // Brings into force what the PC would want with Ask granted; grants it
  // only where the PC holds that.
  bool Bring(bool Quiet, TAsk& Ask);
  void Grant(TAsk& Ask);
  void Refuse(TAsk& Ask);
  // Whoever wants the mode Windows refused gives way: the hold in force,
  // else yours.
  void RefusedInForceGivesWay();
  // A hold's process by name again: another program of its trigger's list,
  // or the one it had, which ended. True when what it holds for changed.
  bool Follow(THold& Hold, const TClaimHold& Claim);
  void TellOwner(THold& Hold, THoldEnd Why);
  // Each holding connection whose hold is no longer in the list is told
  // that it ended, and why.
  void TellConnections();
  // The programs' holds bound to a process, on record in the settings file
  // whenever they change (ProgramHolds): a tray that crashes or is ended
  // takes them back at its next start. A write that fails is tried again at
  // the next look; it blocks nothing.
  void RecordProgramHolds() noexcept;
  void LookQuietly() noexcept;

  TKiwoSettings& FSettings;
  IProcessPort& FProcesses;
  IClock& FClock;
  ITrayView& FView;
  IHoldOwner* FTriggers = nullptr;
  IConnectionHolds* FConnectionOwner = nullptr;
  // The connections that hold, and what ends holds now (for their word).
  std::vector<std::uint64_t> FConnections;
  // ProgramHolds as last written; nullopt: to be written at the next look.
  std::optional<std::string> FRecordedHolds;
  // What the record must say; kept as Exit left it until a hold is asked
  // for again.
  std::string FHoldsRecord;
  bool FHoldsRecordKept = false;
  bool FTookBack = false;
  std::string FEndingBy;
  // Before the holds: they go first, and their power requests with them.
  IPowerBackendRef FBackend;
  THolds FHolds;
  TKiwoMode FMode = kmOff;
  TKiwoMode FYours = kmOff;
  TRemoteReason FRefusal = TRemoteReason::None;
  TTimerEnd FEnd;
  int FChanging = 0;
  int FCycling = 0;
  int FBatteryThreshold = 0;
  bool FPlanModesDisabled = false;
  std::uint8_t FAllowed = 0xFF;
  std::uint64_t FMaxHoldSeconds = 0;
  // When yours must end under MaxHoldMinutes (the clock's tick, ms); 0
  // while yours is Off or there is no limit.
  std::uint64_t FYoursDeadline = 0;
  // Yours' end is brought within the limit: no end, or a later one, becomes
  // the limit's.
  void CapYours();
  // The programs' holds past their end under the limit go.
  bool DropExpired();
  bool FShutDownDone = false;
  bool FCleanExitOnFile = true;
};
