// The five power modes and the contract through which the tray controller puts
// the machine into one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "power/UAwakeHold.h"
#include "settings/USettings.h"

// Fixed order: cycling steps through it, menu items carry the ordinal and the
// hotkey table maps ids to it. Never persisted; every run starts at kmOff.
enum TKiwoMode : std::uint32_t {
  kmOff = 0,
  kmKeepScreenOn = 1,
  kmKeepPcAwake = 2,
  kmPowerSaver = 3,
  kmHighPerf = 4,
};
inline constexpr std::uint32_t KiwoModeCount = 5;
// Keep Screen On and Keep PC Awake: the modes that hold the PC awake, and
// the only ones the battery threshold and the lid option concern.
inline constexpr bool IsAwakeMode(TKiwoMode Mode) { return Mode == kmKeepScreenOn || Mode == kmKeepPcAwake; }
inline constexpr bool IsPlanMode(TKiwoMode Mode) { return Mode == kmPowerSaver || Mode == kmHighPerf; }

// Where the power comes from, for the low-battery rule.
struct TPowerStatus {
  bool OnBattery = false;
  int BatteryPercent = -1;  // -1: unknown, never a reason to act
};

// Every answer is a Boolean: a power operation that fails is never an
// exception, the caller decides what the user sees.
class IPowerBackend {
 public:
  virtual ~IPowerBackend() = default;
  virtual bool ApplyMode(TKiwoMode Mode) = 0;
  virtual bool ReleaseAll() = 0;
  virtual bool RecoverFromUncleanExit() = 0;
  // The mode the machine is in by Kiwo's doing, as far as Windows accepted
  // what it was asked: after a refusal or a raised file error, this and not
  // the mode asked for is what the tray must show.
  virtual TKiwoMode HeldMode() const = 0;
  // While the session is locked, Keep Screen On may let the display sleep
  // and hold only the system; the mode itself stays Keep Screen On.
  // False when Windows refused the display hold at an unlock: the PC is
  // then held as Keep PC Awake until a later look asks for it again.
  virtual bool LetDisplaySleep(bool MaySleep) = 0;
  virtual TPowerStatus PowerStatus() = 0;
  // The world moved: the power source changed, or the user picked another
  // plan or power mode. A plan mode follows the PC to the new source; a
  // choice the user made over Kiwo's stands, and Kiwo's part of it ends;
  // a record left for the source now in use goes back. HeldMode tells the
  // result. File errors raise once the PC is as it should be.
  virtual void FollowChanges() = 0;
  // A plan or power mode of the user's is still on record, to be put back
  // (the settings file must then not say the last run ended clean).
  virtual bool HoldsRecords() const = 0;
  // Something is owed to the user or to the mode asked for (a give-back
  // Windows refused or could not confirm, a display hold refused, records
  // the file would not take): worth another look at the next tick.
  virtual bool Owes() const = 0;
  // The records as the file must hold them.
  virtual TRecordsText Records() const = 0;
  // With On, Keep Screen On and Keep PC Awake also make closing the lid do
  // nothing (on mains and on battery, in the active plan) for as long as
  // they are on, and a mode on now takes it at once. False when Windows
  // refused that part or a policy manages it: the mode itself stays on.
  virtual bool SetLidClosedStaysAwake(bool On) = 0;
  // The last awake mode applied (or the last SetLidClosedStaysAwake) could
  // not make closing the lid do nothing.
  virtual bool LidRefused() const = 0;
  // False when Mode can never be held on this PC (a plan mode whose plan it
  // lacks, with no power modes either): asked before a mode is accepted
  // to wait behind a stronger hold.
  virtual bool MayHold(TKiwoMode Mode) = 0;
  // A power request of one hold's own, "Kiwo: who — why", so that
  // powercfg /requests names each under what it holds: DISPLAY for Keep
  // Screen On (SYSTEM while the display may sleep behind a lock), SYSTEM
  // for Keep PC Awake. Given back as its owner lets it go; empty where
  // Windows made none: the execution state holds the PC then.
  virtual std::unique_ptr<TUniquePowerRequest> HoldRequest(const std::string& Reason, TKiwoMode Mode) = 0;
  // A Keep Screen On hold's request follows LetDisplaySleep.
  virtual void FollowDisplay(TUniquePowerRequest& Request) = 0;
};

// The backend lives while a reference exists; the tray controller holds the
// only long-lived one.
using IPowerBackendRef = std::shared_ptr<IPowerBackend>;
