// What the power backend's units share: Kiwo's plan and power mode for
// each plan mode, and how an error is kept while the other steps go on.
#pragma once

#include "common/UFirstError.h"

#include <exception>
#include <string>

#include "power/UPowerBackend.h"
#include "power/UPowerOps.h"
#include "power/URecordText.h"

namespace PowerDetail {
inline const TPowerGuid* PlanOf(TKiwoMode Mode) {
  if (Mode == kmPowerSaver) return &PowerSaverPlan;
  if (Mode == kmHighPerf) return &HighPerformancePlan;
  return nullptr;
}
inline const TPowerGuid* OverlayOf(TKiwoMode Mode) {
  if (Mode == kmPowerSaver) return &BestEfficiencyOverlay;
  if (Mode == kmHighPerf) return &BestPerformanceOverlay;
  return nullptr;
}
inline TKiwoMode ModeOfValue(const std::string& Value) {
  if (Value == PlanGuidToText(PowerSaverPlan) || Value == PlanGuidToText(BestEfficiencyOverlay)) return kmPowerSaver;
  if (Value == PlanGuidToText(HighPerformancePlan) || Value == PlanGuidToText(BestPerformanceOverlay))
    return kmHighPerf;
  return kmOff;
}

using ::KeepingTheFirstError;
}  // namespace PowerDetail
