#include "tray/USessionEnd.h"

#include <cmath>

#include "remote/URemote.h"

namespace {
constexpr double MillisecondsPerDay = 86400000.0;
}  // namespace

void TSessionEnd::AfterSeconds(std::uint64_t Seconds) {
  Clear();
  FTickEnd = FClock.GetTickCount64() + Seconds * 1000u;
}

void TSessionEnd::AtClockTime(unsigned MinuteOfDay) {
  Clear();
  double local = NextOccurrence(FClock.Now(), MinuteOfDay);
  FUtcEnd = FClock.LocalToUtc(local);
  // In the second pass of a repeated hour (summer time ended), the time
  // read as its first occurrence has gone by: the one still ahead is the
  // second, at the offset in force now.
  double utcNow = FClock.UtcNow();
  if (FUtcEnd <= utcNow) FUtcEnd = local - (FClock.Now() - utcNow);
  FMinuteOfDay = MinuteOfDay;
}

void TSessionEnd::AtEndOfDay() {
  Clear();
  FUtcEnd = FClock.LocalToUtc(std::trunc(FClock.Now()) + 1.0);
}

void TSessionEnd::Clear() {
  FTickEnd = 0;
  FUtcEnd = 0.0;
  FMinuteOfDay = 0;
}

TEndKind TSessionEnd::Kind() const {
  if (FTickEnd != 0) return TEndKind::Duration;
  if (FUtcEnd > 0.0) return TEndKind::ClockTime;
  return TEndKind::None;
}

std::int64_t TSessionEnd::SecondsLeft() const {
  if (FTickEnd != 0) {
    std::uint64_t now = FClock.GetTickCount64();
    if (now >= FTickEnd) return 0;
    return static_cast<std::int64_t>((FTickEnd - now + 999) / 1000);
  }
  if (FUtcEnd > 0.0) {
    double now = FClock.UtcNow();
    if (now >= FUtcEnd) return 0;
    auto ms = static_cast<std::int64_t>(std::llround((FUtcEnd - now) * MillisecondsPerDay));
    return (ms + 999) / 1000;
  }
  return -1;
}
