// The Windows power backend: execution state, one power request, and the
// active power plan (or, where the published plans are missing, the power
// mode of each power source) with the user's own choice kept safe in the
// settings file.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "power/UAwakeHold.h"
#include "power/UPowerBackend.h"
#include "power/UPowerOps.h"

class TKiwoSettings;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string PlanGuidToText(const TPowerGuid& Guid);
// The forms a user or powercfg writes: with or without braces, hex of either
// case, blanks around it ignored; nothing else.
std::optional<TPowerGuid> PlanGuidFromText(const std::string& Text);

// What closing the lid did in a plan, for each source ([mains (AC),
// battery (DC)]) where Kiwo made it do nothing; "{plan};ac=N;dc=N" on file.
struct TLidActionRecord {
  TPowerGuid Plan;
  std::array<std::optional<std::uint32_t>, 2> User;
};
std::string LidRecordToText(const TLidActionRecord& Record);
// Nothing for a text that does not parse or names no source.
std::optional<TLidActionRecord> LidRecordFromText(const std::string& Text);

class TWindowsPowerBackend final : public IPowerBackend {
 public:
  TWindowsPowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops);
  ~TWindowsPowerBackend() override;
  TWindowsPowerBackend(const TWindowsPowerBackend&) = delete;
  TWindowsPowerBackend& operator=(const TWindowsPowerBackend&) = delete;

  bool ApplyMode(TKiwoMode Mode) override;
  bool ReleaseAll() override;
  bool IsSupported() override { return true; }
  bool RecoverFromUncleanExit() override;
  TKiwoMode HeldMode() const override;
  void LetDisplaySleep(bool MaySleep) override;
  TPowerStatus PowerStatus() override;
  void FollowChanges() override;
  bool HoldsRecords() const override;
  bool SetLidClosedStaysAwake(bool On) override;
  bool LidRefused() const override { return FLidRefused; }

 private:
  // The user's power mode of one source while Kiwo holds another there.
  struct TSourceMode {
    std::optional<TPowerGuid> User;  // on record
    // The mode Kiwo set there in this run; empty for a record an earlier
    // run left (then Kiwo's was one of its two).
    std::optional<TPowerGuid> Set;
  };

  bool SetExecState(bool Display, bool System) { return FHold.Set(Display, System); }
  // The active plan, or nothing when Windows cannot tell.
  std::optional<TPowerGuid> ActivePlan();
  bool SwitchToPlan(TKiwoMode Mode, const TPowerGuid& Plan);
  // True when the user's plan is back, or the user chose another since.
  bool RestoreSavedPlan();
  // The same, with the plan in force as Windows last told it.
  bool PutBackPlan(const std::optional<TPowerGuid>& Active);
  // A plan mode through the power mode of the Settings app, where the
  // published plans are missing (Modern Standby laptops).
  bool SwitchToOverlay(TKiwoMode Mode, const TPowerGuid& Overlay);
  // Records the present source's mode (unless Kiwo's own is what it holds)
  // and sets Overlay there; true once Windows applies it.
  bool SetPresentMode(const TPowerGuid& Overlay);
  bool ReadsBack(const TPowerGuid& Overlay);
  // Every source's mode back, directly where Windows offers a setter for it,
  // else kept on record for when the PC runs on that source again. True
  // unless the present source's mode could not be put back.
  bool RestoreSavedOverlay();
  // One source's mode back; false when Windows refused (kept for later).
  bool PutBackMode(std::size_t Slot, bool Present);
  // The plan mode by its published plan, or else by its power mode.
  bool SwitchPlanMode(TKiwoMode Mode, const TPowerGuid& Plan, const TPowerGuid& Overlay);
  // Both records put back (or kept for later), the execution state untouched.
  bool RestoreSaved();
  // The same and the lid; a raised error goes on after both were tried.
  bool RestoreAll();

  // Closing the lid does nothing in the active plan; true when it did
  // already, with nothing of Kiwo's to put back.
  bool HoldLid();
  // Each source's lid action back where it is still Kiwo's "do nothing";
  // false when Windows refused (kept on record for later).
  bool PutBackLid();
  std::string LidRecordText() const;

  // The records are read from the file once and kept here: the file is
  // written from this copy, so neither a hand edit nor a write that failed
  // half-way can make Kiwo forget what it put in force.
  void LoadRecords();
  // Writes the copy; raises when the file cannot be written, and then the
  // next write tries again.
  void SaveRecords();
  // Saves when the copy says more than the file (a drop whose write failed).
  void SaveIfChanged();
  std::string PlanRecordText() const;
  std::string ModeRecordText() const;
  std::size_t PresentSlot() const;
  // Kiwo's plan (or power mode) is what Windows holds: only then does the
  // user's go back, and only then does a record stand for the user's choice.
  bool KiwosPlan(const TPowerGuid& Active) const;
  static bool KiwosMode(const TSourceMode& Slot, const TPowerGuid& Now);
  // Field takes Value and the records are saved; a write that raises puts
  // Field back and goes on.
  template <typename TField, typename TValue>
  void RecordFirst(TField& Field, TValue Value);

  TKiwoSettings& FSettings;
  IPowerOpsRef FOps;
  TAwakeHold FHold;
  // Keep Screen On is applied; the display may sleep while the session is
  // locked (then only the system is held).
  bool FScreenOn = false;
  bool FDisplayMaySleep = false;

  bool FRecordsLoaded = false;
  bool FRecordsChanged = false;
  // The user's plan, on record while Kiwo's plan (or a plan an earlier run
  // left) may be active.
  std::optional<TPowerGuid> FUserPlan;
  // The plan mode whose plan Kiwo made active in this run, kmOff when the
  // plan in force is the user's as far as Kiwo knows.
  TKiwoMode FPlanMode = kmOff;
  // [mains, battery]
  std::array<TSourceMode, 2> FSourceModes;
  // The plan mode Kiwo holds through the power mode, on whatever source the
  // PC runs on.
  TKiwoMode FOverlayMode = kmOff;

  // What closing the lid did in a plan, for each source Kiwo made it do
  // nothing.
  std::optional<TLidActionRecord> FLid;
  bool FLidWanted = false;
  bool FLidRefused = false;
};


// One entry of the saved power modes: "{GUID};mains" or "{GUID};battery"; an
// entry without a source (written by hand) goes back on either. The value
// holds one entry per source, separated by commas.
struct TOverlayRecord {
  TPowerGuid Overlay;
  TPowerSource Source;
};
std::string OverlayRecordToText(const TOverlayRecord& Record);
std::optional<TOverlayRecord> OverlayRecordFromText(const std::string& Text);

IPowerBackendRef CreatePowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops);
#ifdef _WIN32
IPowerBackendRef CreatePowerBackend(TKiwoSettings& Settings);
#endif
