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

#include "tray/UHolds.h"
#include "tray/UTriggers.h"

class TKiwoMain;

// How often a program without a window is looked for.
inline constexpr std::uint64_t SnapshotMilliseconds = 10000;

class TMainTriggers {
 public:
  explicit TMainTriggers(TKiwoMain& Main) : FMain(Main) {}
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
  // Off by hand: each trigger's hold ends until its condition ends and
  // comes back.
  void PauseHeld();
  // A paused running-trigger's program ended: its pause is over (true).
  bool DropEndedPauses();
  // The processes of paused running-triggers, for the wait.
  void AddPausedProcesses(std::vector<std::uintptr_t>& Processes) const;
  // Its hold was ended by hand and its condition has not ended since.
  bool Paused(const std::string& Key) const;
  bool Holds(const std::string& Key) const;
  // What the tray calls a claim: "while obs64.exe runs".
  static std::string Label(const TTriggerClaim& Claim);
  // The menu's click: the program is added to AwakeWhileRunning, or taken
  // away when it is there.
  void ToggleAwakeWhileRunning(const std::string& Program);
  // The menu's check items: ScreenOnWhileFullScreen, TriggersOnlyOnMains.
  void ToggleFlag(const std::string& Key);
  // Kiwo let go of everything (Exit, a sign-out): no trigger holds again
  // until someone asks for a mode (Resume), as a sign-out that does not end
  // Kiwo must not see the PC held again behind it.
  void Shutdown();
  void Resume();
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
  // The hold follows its trigger's claim now; true when what it holds for
  // changed.
  bool Follow(THold& Hold, const TTriggerClaim& Claim);
  // The holds' changes and the new claims come into force (each new one
  // refused by Windows waits, paused, for its condition to end).
  void BringClaims(const std::vector<const TTriggerClaim*>& Fresh, bool Changed, bool Snapshot);
  void Watch();

  TKiwoMain& FMain;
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
