// The Windows power backend: execution state, one power request, and the
// active power plan with the user's own plan kept safe in the settings file.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "power/UPowerBackend.h"
#include "power/UPowerOps.h"

class TKiwoSettings;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string PlanGuidToText(const TPowerGuid& Guid);
// Exactly 38 characters, braces, four hyphens in place, hex of either case.
std::optional<TPowerGuid> PlanGuidFromText(const std::string& Text);

// The power request, closed through the operations that made it. Empty at
// InvalidPowerHandle, which is what PowerCreateRequest answers on failure.
class TUniquePowerRequest {
 public:
  explicit TUniquePowerRequest(IPowerOps& Ops) : FOps(Ops) {}
  ~TUniquePowerRequest() { Reset(); }
  TUniquePowerRequest(const TUniquePowerRequest&) = delete;
  TUniquePowerRequest& operator=(const TUniquePowerRequest&) = delete;
  TPowerHandle Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != InvalidPowerHandle; }
  void Reset(TPowerHandle Handle = InvalidPowerHandle) {
    TPowerHandle old = FHandle;
    FHandle = Handle;
    if (old != InvalidPowerHandle) FOps.CloseHandle(old);
  }

 private:
  IPowerOps& FOps;
  TPowerHandle FHandle = InvalidPowerHandle;
};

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

 private:
  bool SetExecState(bool Display, bool System);
  void SetPowerRequest(bool Active);
  bool SwitchToPlan(TKiwoMode Mode, const TPowerGuid& Plan);
  bool RestoreSavedPlan();
  // A saved record (plan or power mode) as the file has it, or the copy this
  // run kept (Memory) when the file is empty or cannot be read; a read error
  // then waits in ReadError. Raises only when there is no copy to fall back on.
  std::string ReadRecord(std::string (TKiwoSettings::*Read)(), const std::string& Memory,
                         std::exception_ptr& ReadError);
  // A plan mode through the power mode of the Settings app, where the
  // published plans are missing (Modern Standby laptops).
  bool SwitchToOverlay(TKiwoMode Mode, const TPowerGuid& Overlay);
  // True when the user's power mode is back, or is to go back on the other
  // power source (then kept on record for then).
  bool RestoreSavedOverlay();
  // The plan mode by its published plan, or else by its power mode.
  bool SwitchPlanMode(TKiwoMode Mode, const TPowerGuid& Plan, const TPowerGuid& Overlay);
  // Both records put back (or kept for later), the execution state untouched.
  bool RestoreSaved();

  TKiwoSettings& FSettings;
  IPowerOpsRef FOps;
  TUniquePowerRequest FRequest;
  bool FRequestActive = false;
  // The flags Windows last accepted; 0 before the first call.
  std::uint32_t FExecFlags = 0;
  // Keep Screen On is applied; the display may sleep while the session is
  // locked (then only the system is held).
  bool FScreenOn = false;
  bool FDisplayMaySleep = false;
  // The plan mode whose plan Kiwo made active in this run, kmOff when the
  // plan in force is the user's as far as Kiwo knows.
  TKiwoMode FPlanMode = kmOff;
  // The user's plan as this run last recorded or read it: a file that cannot
  // be read when the plan goes back must not keep the PC on Kiwo's plan.
  std::string FSavedPlan;
  // The plan mode Kiwo holds through a power mode, and the power source that
  // power mode belongs to; FSavedOverlay as FSavedPlan, for the record.
  TKiwoMode FOverlayMode = kmOff;
  TPowerSource FOverlaySource = TPowerSource::Mains;
  std::string FSavedOverlay;
};

// The saved power mode: "{GUID};mains" or "{GUID};battery". A record without
// a source (written by hand) goes back on either.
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
