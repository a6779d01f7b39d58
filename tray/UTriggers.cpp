/*
 * Turns the trigger settings' text into lists, flags and schedule ranges, then works out from them
 * which holds are due in a given state of the PC. Parsing is all or nothing for a value: one bad
 * part rejects it, and TriggerSettingsFrom records the key and text instead of applying a piece of
 * it. TriggerClaims is the deciding step. It reads only its two arguments, matches program names
 * through Listed and asks ScheduleHolds about the hours. MinutesToNextBoundary tells a caller when
 * the schedule's answer can next change, using the same weekday numbering that WeekdayAndMinute
 * produces.
 */
#include "tray/UTriggers.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/UText.h"
#include "settings/USettings.h"

namespace {
constexpr int MinutesPerDay = 24 * 60;
constexpr int MinutesPerWeek = 7 * MinutesPerDay;

// The index is also the day's bit in TScheduleRange::Days, so the order of DayNames must stay
// Monday first.
std::optional<int> DayIndex(const std::string& Name) {
  for (int d = 0; d < 7; ++d) {
    if (SameTextAscii(Name, DayNames[d])) return d;
  }
  return std::nullopt;
}

// "HH:MM" (or "H:MM"), 00:00 to 24:00.
std::optional<int> ClockMinute(const std::string& Text) {
  std::size_t colon = Text.find(':');
  // The size test demands exactly two characters after the colon, which makes the fixed indexes
  // below valid: "9:05" has its colon at 1 and size 4.
  if (colon == std::string::npos || colon == 0 || colon > 2 || Text.size() != colon + 3) return std::nullopt;
  for (char c : Text) {
    if (c != ':' && (c < '0' || c > '9')) return std::nullopt;
  }
  int hour = 0;
  for (std::size_t i = 0; i < colon; ++i) hour = hour * 10 + (Text[i] - '0');
  int minute = (Text[colon + 1] - '0') * 10 + (Text[colon + 2] - '0');
  // 24:00 is let through as 1440 so that a range can run to the end of its day.
  if (minute > 59 || hour > 24 || (hour == 24 && minute != 0)) return std::nullopt;
  return hour * 60 + minute;
}

std::optional<TScheduleRange> ParseRange(const std::string& Text) {
  // The first blank separates days from hours. Blanks around the dash between the times are
  // trimmed later, but "Mon - Fri" fails because its days would be cut to "Mon".
  std::size_t space = Text.find(' ');
  if (space == std::string::npos) return std::nullopt;
  std::string days = SubText(Text, 0, space);
  std::string hours = TrimBlanks(SubText(std::string_view(Text), space + 1));
  TScheduleRange range;
  std::size_t dash = days.find('-');
  std::optional<int> first = DayIndex(SubText(days, 0, dash));
  std::optional<int> last = dash == std::string::npos ? first : DayIndex(SubText(days, dash + 1));
  if (!first || !last) return std::nullopt;
  // "Fri-Mon" runs over the weekend.
  for (int d = *first;; d = (d + 1) % 7) {
    // The bit is set before the test for the last day, so that day is included and a single day
    // works. "Fri-Mon" visits 4, 5, 6, 0 and gives 0x71.
    range.Days |= static_cast<std::uint8_t>(1u << d);
    if (d == *last) break;
  }
  std::size_t to = hours.find('-');
  if (to == std::string::npos) return std::nullopt;
  std::optional<int> start = ClockMinute(TrimBlanks(SubText(std::string_view(hours), 0, to)));
  std::optional<int> end = ClockMinute(TrimBlanks(SubText(std::string_view(hours), to + 1)));
  // A range of no length says nothing the user could mean.
  if (!start || !end || *start == *end || *start == MinutesPerDay) return std::nullopt;
  // From here End may lie before Start: "22:00-06:00" is stored as 1320 and 360, and readers take
  // that as crossing midnight.
  range.Start = *start;
  range.End = *end;
  return range;
}

// Adding 7 lets callers pass Weekday - 1 on a Monday: -1 becomes 6, Sunday.
bool HasDay(const TScheduleRange& Range, int Weekday) { return (Range.Days & (1u << ((Weekday + 7) % 7))) != 0; }

// A missing or blank value leaves List as it is; one that fails to parse also does, but is added
// to NotUnderstood.
void ReadList(const TSettingsText& Text, const char* Key, std::vector<std::string>& List,
              std::vector<std::string>& NotUnderstood) {
  std::string value = Text.Trimmed(Key, "");
  if (value.empty()) return;
  if (std::optional<std::vector<std::string>> names = ParseProgramList(value))
    List = *names;
  else
    NotUnderstood.push_back(std::string(Key) + "=" + value);
}

bool Listed(const std::vector<std::string>& Names, const std::string& Name) {
  for (const std::string& n : Names) {
    if (SameFileNameText(n, Name)) return true;
  }
  return false;
}

// What a process's image may be called without ".exe" being added.
bool HasImageExtension(const std::string& Name) {
  for (const char* extension : {".exe", ".com", ".scr"}) {
    std::size_t length = std::char_traits<char>::length(extension);
    // The name must be longer than the extension. This keeps the subtraction from wrapping and
    // means a bare ".exe" does not count as having one.
    if (Name.size() > length && SameTextAscii(SubText(std::string_view(Name), Name.size() - length), extension))
      return true;
  }
  return false;
}

}  // namespace

// The hour wraps at 24, so 1440 is written "00:00". Minute must not be negative.
std::string ClockText(int Minute) {
  int hour = (Minute / 60) % 24;
  int minute = Minute % 60;
  return {static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10), ':',
          static_cast<char>('0' + minute / 10), static_cast<char>('0' + minute % 10)};
}

std::optional<std::vector<TScheduleRange>> ParseSchedule(const std::string& Text) {
  std::vector<TScheduleRange> ranges;
  for (const std::string& part : SplitCommas(Text)) {
    std::optional<TScheduleRange> range = ParseRange(part);
    if (!range) return std::nullopt;
    ranges.push_back(*range);
  }
  return ranges;
}

std::optional<std::vector<std::string>> ParseProgramList(const std::string& Text) {
  std::vector<std::string> names;
  for (std::string name : SplitCommas(Text)) {
    if (name.empty() || name.size() > 255 || name.find_first_of("\\/:*?\"<>|") != std::string::npos) return std::nullopt;
    // Read as unsigned, since bytes from 0x80 up would be negative in a signed char and be refused
    // as control characters.
    for (unsigned char c : name) {
      if (c < 0x20) return std::nullopt;
    }
    // A name without the image's extension is the program's .exe, dots
    // and all: "HandBrake.Worker", "python3.11".
    if (!HasImageExtension(name)) name += ".exe";
    // Compared after the extension is added, so "HandBrake, HandBrake.exe" yields one entry. The
    // user's order is kept, and TriggerClaims relies on it to choose which program to name.
    if (!Listed(names, name)) names.push_back(name);
  }
  return names;
}

// OnlyOnMains and Balloons do not count, as they only modify triggers and start no hold
// themselves.
bool TTriggerSettings::Any() const {
  return WatchesRunning() || WatchesFront() || !AwakeSchedule.empty();
}

std::string JoinNames(const std::vector<std::string>& Names) {
  std::string text;
  for (const std::string& name : Names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A program configured for both triggers appears twice in the result.
std::vector<std::string> TTriggerSettings::RunningPrograms() const {
  std::vector<std::string> programs = AwakeWhileRunning;
  programs.insert(programs.end(), ScreenOnWhileRunning.begin(), ScreenOnWhileRunning.end());
  return programs;
}

TTriggerSettings TriggerSettingsFrom(const TSettingsText& Text) {
  TTriggerSettings s;
  ReadList(Text, AwakeWhileRunningKey, s.AwakeWhileRunning, s.NotUnderstood);
  ReadList(Text, ScreenOnWhileRunningKey, s.ScreenOnWhileRunning, s.NotUnderstood);
  ReadList(Text, ScreenOnWhileInFrontKey, s.ScreenOnWhileInFront, s.NotUnderstood);
  s.ScreenOnWhileFullScreen = Text.Flag(ScreenOnWhileFullScreenKey);
  std::string schedule = Text.Trimmed(AwakeScheduleKey, "");
  if (!schedule.empty()) {
    if (std::optional<std::vector<TScheduleRange>> ranges = ParseSchedule(schedule)) {
      // The ranges and their text are set together, so ScheduleText stays empty when the schedule
      // was refused.
      s.AwakeSchedule = *ranges;
      s.ScheduleText = schedule;
    }
    else
      s.NotUnderstood.push_back("AwakeSchedule=" + schedule);
  }
  s.OnlyOnMains = Text.Flag("TriggersOnlyOnMains");
  s.Balloons = Text.Flag("TriggerBalloons");
  return s;
}

namespace {
// Minutes from (Weekday, Minute) until the latest end among the ranges
// that hold then; 0 where none holds.
int MinutesHeld(const std::vector<TScheduleRange>& Ranges, int Weekday, int Minute) {
  int longest = 0;
  for (const TScheduleRange& r : Ranges) {
    int left = 0;
    // The end minute is outside the range: 09:00-17:30 holds at 17:29 with 1 minute left and no
    // longer at 17:30.
    if (r.Start < r.End) {
      if (HasDay(r, Weekday) && Minute >= r.Start && Minute < r.End) left = r.End - Minute;
    } else if (HasDay(r, Weekday) && Minute >= r.Start) {
      // The evening part of a range across midnight. For "Fri 22:00-06:00" at Friday 23:00 this is
      // 1440 - 1380 + 360 = 420 minutes.
      left = MinutesPerDay - Minute + r.End;
    } else if (HasDay(r, Weekday - 1) && Minute < r.End) {
      // The morning part belongs to the day before: the same range at Saturday 02:00 finds
      // Friday's bit and leaves 360 - 120 = 240.
      left = r.End - Minute;
    }
    longest = std::max(longest, left);
  }
  return longest;
}
}  // namespace

// Ends is written only when the result is true.
bool ScheduleHolds(const std::vector<TScheduleRange>& Ranges, int Weekday, int Minute, int* Ends) {
  int held = MinutesHeld(Ranges, Weekday, Minute);
  if (held == 0) return false;
  // Ranges that overlap or adjoin are one stretch of time: it ends where
  // the last of them ends (a week at the most, for a schedule that never
  // lets go).
  int total = held;
  while (total < MinutesPerWeek) {
    // Looks again from the minute where the stretch so far ends. With "Mon 22:00-24:00, Tue
    // 00:00-02:00" at Monday 23:00, held is 60, at is 1440 (Tuesday 00:00), 120 more are added,
    // and Ends becomes (1380 + 180) % 1440 = 120.
    int at = Weekday * MinutesPerDay + Minute + total;
    int more = MinutesHeld(Ranges, (at / MinutesPerDay) % 7, at % MinutesPerDay);
    if (more == 0) break;
    total += more;
  }
  if (Ends != nullptr) *Ends = (Minute + total) % MinutesPerDay;
  return true;
}

std::optional<int> MinutesToNextBoundary(const std::vector<TScheduleRange>& Ranges, int Weekday, int Minute) {
  std::optional<int> next;
  int now = Weekday * MinutesPerDay + Minute;
  for (const TScheduleRange& r : Ranges) {
    for (int d = 0; d < 7; ++d) {
      if (!HasDay(r, d)) continue;
      int start = d * MinutesPerDay + r.Start;
      // For "Sun 22:00-06:00" the end is 8640 + 360 + 1440 = 10440, past the week's 10080; the
      // modulo below brings it back to Monday 06:00.
      int end = d * MinutesPerDay + r.End + (r.End <= r.Start ? MinutesPerDay : 0);
      for (int boundary : {start, end}) {
        // The remainder of a negative number is negative in C++, hence the second addition and
        // modulo.
        int delta = ((boundary - now) % MinutesPerWeek + MinutesPerWeek) % MinutesPerWeek;
        // A boundary falling on this very minute counts as next week's, so the result is never 0
        // and a caller waiting on it does not spin.
        if (delta == 0) delta = MinutesPerWeek;
        if (!next || delta < *next) next = delta;
      }
    }
  }
  return next;
}

void WeekdayAndMinute(double LocalDays, int& Weekday, int& Minute) {
  // Rounded to the second first, so that 08:59:59.9996 reads as 09:00.
  double seconds = std::round(LocalDays * 86400.0);
  // Floor rather than truncation keeps the time of day from going negative for days before the
  // epoch.
  double days = std::floor(seconds / 86400.0);
  // Day 0 is a Saturday, index 5, hence the 5. Day 2 gives (2 + 7 + 5) % 7 = 0, Monday.
  Weekday = static_cast<int>((static_cast<long long>(days) % 7 + 7 + 5) % 7);
  Minute = static_cast<int>((seconds - days * 86400.0) / 60.0);
}

std::vector<TTriggerClaim> TriggerClaims(const TTriggerSettings& Settings, const TTriggerWorld& World) {
  std::vector<TTriggerClaim> claims;
  // Off mains this silences the schedule as well as the program triggers.
  if (Settings.OnlyOnMains && !World.OnMains) return claims;
  auto firstRunning = [&World](const std::vector<std::string>& Names) -> std::string {
    // Walks the configured names, not World.Running, so with several running the claim names the
    // one listed first in the settings.
    for (const std::string& name : Names) {
      if (Listed(World.Running, name)) return name;
    }
    return std::string();
  };
  if (std::string name = firstRunning(Settings.ScreenOnWhileRunning); !name.empty())
    claims.push_back({ScreenOnWhileRunningKey, kmKeepScreenOn, name});
  if (!World.Front.empty() && Listed(Settings.ScreenOnWhileInFront, World.Front))
    claims.push_back({ScreenOnWhileInFrontKey, kmKeepScreenOn, World.Front});
  // Independent of the trigger above: one program in front can produce both claims, told apart by
  // their keys.
  if (Settings.ScreenOnWhileFullScreen && World.FrontFullScreen && !World.Front.empty())
    claims.push_back({ScreenOnWhileFullScreenKey, kmKeepScreenOn, World.Front});
  if (std::string name = firstRunning(Settings.AwakeWhileRunning); !name.empty())
    claims.push_back({AwakeWhileRunningKey, kmKeepPcAwake, name});
  // An empty schedule never holds, so it needs no test of its own here.
  int ends = 0;
  if (ScheduleHolds(Settings.AwakeSchedule, World.Weekday, World.Minute, &ends))
    claims.push_back({AwakeScheduleKey, kmKeepPcAwake, ClockText(ends)});
  return claims;
}
