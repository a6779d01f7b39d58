// The tray's triggers: each condition that holds gets a hold owned by its
// trigger, combined with the others by the rules of the holds. Windows
// tells of the program in front and of a watched program's window; a
// program without a window is found by a snapshot at most every 10 s, and
// only while a running-trigger exists and none of its programs is known
// to run; the schedule wakes Kiwo at its next boundary. With no trigger
// set nothing is watched and nothing wakes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/UForms.h"
#include "platform/UPorts.h"
#include "tray/UArbiter.h"
#include "tray/UHolds.h"
#include "tray/UTrayView.h"
#include "tray/UTriggers.h"

// How often a program without a window is looked for.
inline constexpr std::uint64_t SnapshotMilliseconds = 10000;

class TMainTriggers final : public IHoldOwner {
 public:
  // Form is the window the backend's watches report to.
  TMainTriggers(THoldArbiter& Arbiter, ITrayView& View, TForm& Form, const TTrayPorts& Ports)
      : FArbiter(Arbiter), FView(View), FForm(Form), FPorts(Ports) {
    FArbiter.SetTriggerOwner(this);
  }
  TMainTriggers(const TMainTriggers&) = delete;
  TMainTriggers& operator=(const TMainTriggers&) = delete;

  // The triggers in force (at start, and from a reload); a value that did
  // not parse is named once in a balloon and changes nothing.
  void Configure(const TTriggerSettings& Settings);
  const TTriggerSettings& InForce() const { return FSettings; }
  // The world changed (or may have): the holds follow the claims.
  void Evaluate(bool Snapshot);
  void Tick();
  // With TriggerBalloons, the mode the PC holds now, and the trigger that
  // holds it, where it is no longer Before.
  void SayChange(TKiwoMode Before);
  // When the ticker must wake for the triggers alone; nullopt for never.
  std::optional<std::uint64_t> WakeAfter() const;
  // A paused running-trigger's program ended: its pause is over (true).
  bool DropEndedPauses();
  // The processes of paused running-triggers, for the wait.
  void AddPausedProcesses(std::vector<std::uintptr_t>& Processes) const;
  // Its hold was ended by hand and its condition has not ended since.
  bool Paused(const std::string& Key) const;
  bool Holds(const std::string& Key) const;
  // What the tray calls a claim: "while obs64.exe runs".
  static std::string Label(const TTriggerClaim& Claim);
  // The arbiter ended a hold of a trigger's by hand (Off, Release all) or
  // because Windows refused it: the trigger waits until its condition ends
  // and comes back, its program still watched.
  void HoldEnded(THold& Hold, THoldEnd Why) override;
  // Kiwo let go of everything (Exit, a sign-out): no trigger holds again
  // until someone asks for a mode (Resume), as a sign-out that does not end
  // Kiwo must not see the PC held again behind it.
  void Stop() override;
  void Resume() override;
  // The schedule's timer fired, or the clock or time zone moved.
  void Woken();
  // A program a running-trigger holds for ended, or a window of a watched
  // program was shown: whether a snapshot is worth its cost.
  bool SnapshotDue() const;

 private:
  // The trigger's hold (its key is the hold's Why); null while it holds
  // nothing.
  const THold* HoldOf(const std::string& Key) const;
  TTriggerWorld LookAtWorld(bool Snapshot);
  // A running-trigger's programs are looked for (by a snapshot, or when one
  // shows a window) only while that could start a hold: not while its hold
  // is watching its process, nor while it is paused on a process that
  // still runs, whose end is heard by its handle.
  bool LookDue(const char* Key, const std::vector<std::string>& Programs) const;
  // The running-triggers' programs a look is due for: what a snapshot and
  // the window hook look for.
  std::vector<std::string> ProgramsLookedFor() const;
  // The desktop's events the next look needs: the front window while a
  // front trigger is set, windows shown by the programs a look is due for.
  // Asked again only when that changes.
  void Watch();
  bool FWatchSet = false;
  bool FWatchingFront = false;
  std::vector<std::string> FWatchingPrograms;

  THoldArbiter& FArbiter;
  ITrayView& FView;
  TForm& FForm;
  const TTrayPorts& FPorts;
  TTriggerSettings FSettings;
  // Paused by hand (or refused) until the condition ends.
  std::vector<std::string> FPaused;
  // The process each paused running-trigger held for.
  std::vector<std::pair<std::string, TProcessWatch>> FPausedWatches;
  bool FStopped = false;
  // The configured programs the last look found running.
  std::vector<std::string> FRunning;
  std::uint64_t FNextSnapshot = 0;
  void SetWake(std::optional<double> At);
  // The schedule's next boundary the backend's timer is set for.
  std::optional<double> FWakeAt;
  bool FWakeSet = false;
  std::string FNotUnderstoodShown;
};
