#include "tray/UTimerEnd.h"

#include <cmath>

#include "common/UText.h"
#include "remote/URemote.h"
#include "strings/UStrings.h"
#include "tray/UTrayView.h"

namespace {
constexpr double MillisecondsPerDay = 86400000.0;
}  // namespace

void TTimerEnd::AfterSeconds(std::uint64_t Seconds) {
  Clear();
  FTickEnd = FClock.GetTickCount64() + Seconds * 1000u;
}

void TTimerEnd::AtClockTime(unsigned MinuteOfDay) {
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

void TTimerEnd::AtEndOfDay() {
  Clear();
  FUtcEnd = FClock.LocalToUtc(std::trunc(FClock.Now()) + 1.0);
}

void TTimerEnd::Clear() {
  FTickEnd = 0;
  FUtcEnd = 0.0;
  FMinuteOfDay = 0;
}

TEndKind TTimerEnd::Kind() const {
  if (FTickEnd != 0) return TEndKind::Duration;
  if (FUtcEnd > 0.0) return TEndKind::ClockTime;
  return TEndKind::None;
}

std::int64_t TTimerEnd::SecondsLeft() const {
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

std::optional<std::vector<int>> ParseDurations(const std::string& Text) {
  std::vector<int> minutes;
  if (TrimBlanks(Text).empty()) return std::vector<int>(TimerMinutes.begin(), TimerMinutes.end() - 1);
  for (const std::string& part : SplitCommas(Text)) {
    int total = 0;
    int number = -1;
    bool any = false;
    for (char c : part) {
      if (c >= '0' && c <= '9') {
        number = (number < 0 ? 0 : number) * 10 + (c - '0');
        if (number > 24 * 60) return std::nullopt;
      } else if ((c == 'h' || c == 'H' || c == 'm' || c == 'M') && number >= 0) {
        total += (c == 'h' || c == 'H') ? number * 60 : number;
        number = -1;
        any = true;
      } else if (c != ' ') {
        return std::nullopt;
      }
    }
    if (number >= 0) {
      total += number;
      any = true;
    }
    if (!any || total < 1 || total > 24 * 60) return std::nullopt;
    bool listed = false;
    for (int m : minutes) listed = listed || m == total;
    if (!listed) minutes.push_back(total);
  }
  if (minutes.size() > MaxTimerPresets) return std::nullopt;
  return minutes;
}

std::string DurationCaption(int Minutes) {
  for (std::size_t i = 0; i + 1 < TimerMinutes.size(); ++i) {
    if (TimerMinutes[i] == Minutes) return GetString(TimerCaptionKeys[i]);
  }
  std::string text;
  if (Minutes >= 60) text = FormatOne(GetString(skHoursShort), std::to_string(Minutes / 60));
  if (Minutes % 60 != 0) text += (text.empty() ? "" : " ") + FormatOne(GetString(skMinutesShort), std::to_string(Minutes % 60));
  return text;
}
