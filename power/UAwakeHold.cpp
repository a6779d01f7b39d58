#include "power/UAwakeHold.h"

bool TAwakeHold::Set(bool Display, bool System) {
  std::uint32_t flags = ES_CONTINUOUS_FLAG;
  if (System) flags |= ES_SYSTEM_REQUIRED_FLAG;
  if (Display) flags |= ES_DISPLAY_REQUIRED_FLAG;
  bool ok = FOps.SetThreadExecutionState(flags) != 0;
  // A refused call leaves the thread's state as it was.
  if (ok) FFlags = flags;
  SetRequest(System);
  return ok;
}

void TAwakeHold::SetRequest(bool Active) {
  if (Active == FRequestActive) return;
  if (Active) {
    // Created on first need, then kept open between uses.
    if (!FRequest) FRequest.Reset(FOps.PowerCreateRequest());
    FRequestActive = FRequest && FOps.PowerSetRequest(FRequest.Get(), PowerRequestExecutionRequiredType);
    return;
  }
  if (FRequest) FOps.PowerClearRequest(FRequest.Get(), PowerRequestExecutionRequiredType);
  FRequestActive = false;
}
