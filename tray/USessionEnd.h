// What ends the mode a user or a request started: a duration (the Timer
// sub-menu, --for), a clock time (the end of the day, --until), or a process
// (--pid, --while). One at a time; none keeps the mode on until it is turned
// off. The battery's own end (StopBelowBattery) is a setting, not a session
// end, and stays with the controller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/UPorts.h"

// A process the mode lasts for, held by its handle through the port that
// opened it, and given back when the watch goes.
class TProcessWatch {
 public:
  TProcessWatch() = default;
  TProcessWatch(IProcessPort& Port, TProcessHandle Process) : FPort(&Port), FProcess(Process) {}
  ~TProcessWatch() { Reset(); }
  TProcessWatch(TProcessWatch&& Other) noexcept : FPort(Other.FPort), FProcess(Other.FProcess) { Other.FProcess = 0; }
  TProcessWatch& operator=(TProcessWatch&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FPort = Other.FPort;
      FProcess = Other.FProcess;
      Other.FProcess = 0;
    }
    return *this;
  }
  TProcessWatch(const TProcessWatch&) = delete;
  TProcessWatch& operator=(const TProcessWatch&) = delete;
  explicit operator bool() const { return FProcess != 0; }
  bool HasExited() const { return FProcess != 0 && FPort->HasExited(FProcess); }
  void Reset() {
    if (FProcess != 0) FPort->CloseProcess(FProcess);
    FProcess = 0;
  }

 private:
  IProcessPort* FPort = nullptr;
  TProcessHandle FProcess = 0;
};

// The process a --pid or --while names, if it runs; an empty watch if not.
TProcessWatch WatchProcess(IProcessPort& Port, std::uint32_t Pid);
TProcessWatch WatchProcessNamed(IProcessPort& Port, const std::string& Name, std::uint32_t& Pid);

enum class TEndKind { None, Duration, ClockTime, Process };

class TSessionEnd {
 public:
  explicit TSessionEnd(IClock& Clock) : FClock(Clock) {}

  // Each replaces whatever end was set.
  void AfterMinutes(std::uint64_t Minutes) { AfterSeconds(Minutes * 60u); }
  void AfterSeconds(std::uint64_t Seconds);
  // The next time the local clock shows MinuteOfDay (the very minute it is
  // now is tomorrow's), counted down in UTC so that summer time moves
  // nothing.
  void AtClockTime(unsigned MinuteOfDay);
  // The coming local midnight.
  void AtEndOfDay();
  void WhileRuns(TProcessWatch Process, std::uint32_t Pid, const std::string& Label, bool ByName);
  void Clear();

  TEndKind Kind() const;
  bool Active() const { return Kind() != TEndKind::None; }
  // Seconds to a duration or a clock time (0 once it is reached); -1 for a
  // process or no end.
  std::int64_t SecondsLeft() const;
  // The end has come: the time is up, or the process has ended.
  bool Reached() const;
  bool ProcessEnded() const { return FProcess.HasExited(); }

  // For the tip and for a request's answer.
  bool ByName() const { return FByName; }
  std::uint32_t Pid() const { return FPid; }
  unsigned MinuteOfDay() const { return FMinuteOfDay; }
  const std::string& Label() const { return FLabel; }

 private:
  IClock& FClock;
  // A duration, by the tick count: wall-clock changes do not move it.
  std::uint64_t FTickEnd = 0;
  // A clock time, as UTC days.
  double FUtcEnd = 0.0;
  unsigned FMinuteOfDay = 0;
  TProcessWatch FProcess;
  std::uint32_t FPid = 0;
  bool FByName = false;
  std::string FLabel;
};
