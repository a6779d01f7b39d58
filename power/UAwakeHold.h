// What keeps a PC awake from one thread: the execution state and one power
// request. The tray's power backend holds the PC through it, and so does
// kiwo.com while a command runs.
#pragma once

#include <cstdint>

#include "power/UPowerOps.h"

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

class TAwakeHold {
 public:
  explicit TAwakeHold(IPowerOps& Ops) : FOps(Ops), FRequest(Ops) {}
  // Gives back the request it holds; the execution state is the caller's to
  // let go (Windows drops it with the thread).
  ~TAwakeHold() { SetRequest(false); }
  TAwakeHold(const TAwakeHold&) = delete;
  TAwakeHold& operator=(const TAwakeHold&) = delete;

  // ES_CONTINUOUS with the flags asked for. True when Windows accepted the
  // execution state; the request follows System whatever that gave, and its
  // own outcome is never reported: where power requests are missing the
  // execution state alone keeps the PC awake.
  bool Set(bool Display, bool System);
  // The flags Windows last accepted; 0 before the first call.
  std::uint32_t Flags() const { return FFlags; }
  bool RequestActive() const { return FRequestActive; }

 private:
  void SetRequest(bool Active);

  IPowerOps& FOps;
  TUniquePowerRequest FRequest;
  bool FRequestActive = false;
  std::uint32_t FFlags = 0;
};
