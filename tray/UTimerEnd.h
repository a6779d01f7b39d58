// What ends your mode: a duration (the Timer sub-menu, --for) or a clock
// time (the end of the day, --until). One at a time; none keeps the mode on
// until it is turned off. A request bound to a process is a hold of its own
// (UHolds), not an end of yours. The battery's own end (StopBelowBattery) is
// a setting, not a session end, and stays with the controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/UPorts.h"

enum class TEndKind { None, Duration, ClockTime };

// The Timer sub-menu's durations (TimerPresets): "15m, 30m, 1h, 1h30m" (a
// bare number is minutes), each from 1 minute to 24 hours, at most
// MaxTimerPresets, each once; nullopt when a part is none of these (the
// menu then offers the described list, as for an empty one).
inline constexpr std::size_t MaxTimerPresets = 8;
std::optional<std::vector<int>> ParseDurations(const std::string& Text);
// A duration as the menu names it: the described ones by their own texts
// ("30 minutes", "2 hours"), any other short ("1 h 30 min"), in the
// language in force.
std::string DurationCaption(int Minutes);

class TTimerEnd {
 public:
  explicit TTimerEnd(IClock& Clock) : FClock(Clock) {}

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
