// What ends your mode: a duration (the Timer sub-menu, --for) or a clock
// time (the end of the day, --until). One at a time; none keeps the mode on
// until it is turned off. A request bound to a process is a hold of its own
// (UHolds), not an end of yours. The battery's own end (StopBelowBattery) is
// a setting, not a session end, and stays with the controller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/UPorts.h"

enum class TEndKind { None, Duration, ClockTime };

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
  void Clear();

  TEndKind Kind() const;
  bool Active() const { return Kind() != TEndKind::None; }
  // Seconds to a duration or a clock time (0 once it is reached); -1 for no
  // end.
  std::int64_t SecondsLeft() const;
  // The time is up.
  bool Reached() const { return SecondsLeft() == 0; }

  // For a request's answer.
  unsigned MinuteOfDay() const { return FMinuteOfDay; }

 private:
  IClock& FClock;
  // A duration, by the tick count: wall-clock changes do not move it.
  std::uint64_t FTickEnd = 0;
  // A clock time, as UTC days.
  double FUtcEnd = 0.0;
  unsigned FMinuteOfDay = 0;
};
