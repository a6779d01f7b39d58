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
  // The earliest moment still ahead at which the clock shows MinuteOfDay:
  // today's or tomorrow's, each at its first occurrence, or at its second
  // where the clock goes back over it (autumn's repeated hour). From the
  // first pass of that hour, an earlier time of it comes again within the
  // hour, not tomorrow.
  double now = FClock.Now();
  double utcNow = FClock.UtcNow();
  auto offsetAt = [this](double Local) { return Local - FClock.LocalToUtc(Local); };
  double best = 0.0;
  auto consider = [&](double Utc) {
    if (Utc > utcNow && (best == 0.0 || Utc < best)) best = Utc;
  };
  // The very minute it is now counts as already come.
  double today = std::floor(now) + MinuteOfDay / 1440.0;
  for (double local : {today, today + 1.0}) {
    if (local <= now && local + 1.0 / 1440.0 > now) continue;
    double first = FClock.LocalToUtc(local);
    consider(first);
    // Half a day on, the offset is smaller where the clock goes back in
    // between: the local time comes again at that offset if it lies in the
    // hour repeated (read the difference later, it still has that offset).
    double before = local - first;
    double later = offsetAt(local + 0.5);
    double back = before - later;
    if (back > 0.0 && std::fabs(offsetAt(local + back) - later) < 1e-9) consider(local - later);
  }
  // No first occurrence ahead and no second found (a zone whose rules the
  // clock cannot tell): the next one at the offset in force now.
  FUtcEnd = best > 0.0 ? best : NextOccurrence(now, MinuteOfDay) - (now - utcNow);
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
