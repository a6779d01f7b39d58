// The Windows power backend: the execution state and one power request for
// the awake modes, and the settings it borrows from Windows for the plan
// modes and the lid (the active plan, or where the published plans are
// missing the power mode of each source; the lid action of each source),
// each through the one borrowing protocol with the user's value on record
// in the settings file.
#pragma once

#include <array>
#include <exception>
#include <optional>
#include <vector>

#include "power/UAwakeHold.h"
#include "power/UBorrow.h"
#include "power/UPowerBackend.h"
#include "power/UPowerOps.h"
#include "power/URecordText.h"
#include "power/USlots.h"

class TKiwoSettings;
struct TRecordsText;

class TWindowsPowerBackend final : public IPowerBackend {
 public:
  TWindowsPowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops);
  ~TWindowsPowerBackend() override;
  TWindowsPowerBackend(const TWindowsPowerBackend&) = delete;
  TWindowsPowerBackend& operator=(const TWindowsPowerBackend&) = delete;

  bool ApplyMode(TKiwoMode Mode) override;
  bool ReleaseAll() override;
  bool MayHold(TKiwoMode Mode) override;
  bool RecoverFromUncleanExit() override;
  TKiwoMode HeldMode() const override;
  bool LetDisplaySleep(bool MaySleep) override;
  TPowerStatus PowerStatus() override;
  void FollowChanges() override;
  bool HoldsRecords() const override;
  bool Owes() const override;
  TRecordsText Records() const override;
  bool SetLidClosedStaysAwake(bool On) override;
  bool LidRefused() const override { return FLidRefused; }
  std::unique_ptr<TUniquePowerRequest> HoldRequest(const std::string& Reason, TKiwoMode Mode) override;
  void FollowDisplay(TUniquePowerRequest& Request) override;

 private:
  // What a borrow calls to save: the records written to the file.
  // Handed to the borrow's call and called, if at all, before it returns.
  auto RecordsSave() {
    return [this] { SaveRecords(); };
  }
  // Loads the records once; from then on the copy here is what the file
  // says, so that neither a hand edit nor a failed write makes Kiwo forget
  // what it put in force.
  void LoadRecords();
  void SaveRecords();
  void SaveIfChanged();
  std::size_t PresentSource();

  bool ApplyLoaded(TKiwoMode Mode);
  // The plan mode by its published plan, or else by its power mode.
  bool SwitchPlanMode(TKiwoMode Mode);
  bool BorrowPlan(TKiwoMode Mode);
  bool BorrowModes(TKiwoMode Mode);
  // The user's plan and the power mode of the source in use are back (the
  // other source's may wait); false when Windows kept Kiwo's.
  bool GiveBackPlanModes();
  bool GiveBackModes();
  // Closing the lid does nothing in the active plan on every source no
  // policy manages; false when any source was refused.
  bool HoldLid();
  bool GiveBackLid();
  bool GiveBackAll();
  void FollowPlanModes();
  void LookAtAppliedMode();
  void FollowLid();

  TKiwoSettings& FSettings;
  IPowerOpsRef FOps;
  TAwakeHold FHold;
  // Keep Screen On is on; the display may sleep while the session is locked
  // (then only the system is held).
  bool FScreenOn = false;
  bool FDisplayMaySleep = false;

  TPlanSlot FPlanSlot;
  TBorrow FPlan;
  std::array<TModeSlot, 2> FModeSlots;  // [mains, battery]
  std::array<TBorrow, 2> FModes;
  std::array<TLidSlot, 2> FLidSlots;
  std::array<TBorrow, 2> FLids;
  // The plan mode Kiwo holds through the power modes, kmOff for none, and
  // the plan in force when it began: another plan made active by the user
  // ends it.
  TKiwoMode FPowerModeFor = kmOff;
  std::string FPowerModePlan;
  // Plans this PC answered it does not have.
  std::vector<TKiwoMode> FMissingPlans;
  // Windows answered that this plan mode's plan does not exist.
  bool PlanMissing(TKiwoMode Mode) const;
  // The source in use at the last look: what the tray shows is computed
  // from the last look, never from a source Kiwo has not followed yet.
  std::size_t FSourceIndex = 0;
  // Whether Windows applied Kiwo's power mode at the last look, and for
  // which source and value; nothing when Kiwo's mode was not in force.
  struct TModeLook {
    std::size_t Source;
    std::string Value;
    bool Applies;
  };
  std::optional<TModeLook> FModeApplies;

  bool FLidWanted = false;
  bool FLidRefused = false;
  bool FLidHeld = false;

  bool FRecordsLoaded = false;
  bool FRecordsChanged = false;
};

IPowerBackendRef CreatePowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops);
#ifdef _WIN32
IPowerBackendRef CreatePowerBackend(TKiwoSettings& Settings);
#endif
