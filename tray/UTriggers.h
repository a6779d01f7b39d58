// Triggers: conditions under which Kiwo holds the PC by itself (a program
// runs, a program is in front, a full-screen program is in front, the
// schedule's hours), each a hold of its own, owned by the trigger. Here the
// settings and what each trigger claims in a given world; the controller's
// part (UMainTriggers) follows the world and turns claims into holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "power/UPowerBackend.h"

class TSettingsText;

// One range of the schedule: on the days in Days (bit 0 Monday … bit 6
// Sunday), from Start to End (minutes of the day). An End at or before
// Start runs across midnight into the next day.
struct TScheduleRange {
  std::uint8_t Days = 0;
  int Start = 0;
  int End = 0;
  friend bool operator==(const TScheduleRange&, const TScheduleRange&) = default;
};

// The days as the schedule spells them, Monday first.
inline constexpr std::array<const char*, 7> DayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// "Mon-Fri 09:00-17:30, Sat 10:00-12:00"; nullopt when any part does not
// parse (then the value changes nothing).
std::optional<std::vector<TScheduleRange>> ParseSchedule(const std::string& Text);
// A minute of the day as the schedule spells it: "09:30".
std::string ClockText(int Minute);
// "obs64.exe, HandBrake": file names, ".exe" added where none is given;
// nullopt for a name with a folder or a character no file name has.
std::optional<std::vector<std::string>> ParseProgramList(const std::string& Text);

struct TTriggerSettings {
  std::vector<std::string> AwakeWhileRunning;
  std::vector<std::string> ScreenOnWhileRunning;
  std::vector<std::string> ScreenOnWhileInFront;
  bool ScreenOnWhileFullScreen = false;
  std::vector<TScheduleRange> AwakeSchedule;
  // The schedule as the user wrote it, for the menu.
  std::string ScheduleText;
  bool OnlyOnMains = false;
  // A balloon when a trigger starts or ends its hold.
  bool Balloons = false;
  // "Key=value" of each value that did not parse, for the one balloon.
  std::vector<std::string> NotUnderstood;

  // Any trigger set: only then does Kiwo watch anything for them.
  bool Any() const;
  bool WatchesRunning() const { return !AwakeWhileRunning.empty() || !ScreenOnWhileRunning.empty(); }
  // The programs of both running-triggers.
  std::vector<std::string> RunningPrograms() const;
  bool WatchesFront() const { return !ScreenOnWhileInFront.empty() || ScreenOnWhileFullScreen; }
  friend bool operator==(const TTriggerSettings&, const TTriggerSettings&) = default;
};
TTriggerSettings TriggerSettingsFrom(const TSettingsText& Text);

// A list as the file takes it: "obs64.exe, HandBrake.exe".
std::string JoinNames(const std::vector<std::string>& Names);

// The triggers, written once: each one's key in the file (and the hold's
// Why, the same in every language), the mode it holds, and whether it
// follows running programs (a snapshot's and the window hook's business).
struct TTriggerDef {
  const char* Key;
  TKiwoMode Mode;
  bool Running;
};
inline constexpr TTriggerDef TriggerDefs[] = {
    {"AwakeWhileRunning", kmKeepPcAwake, true},        {"ScreenOnWhileRunning", kmKeepScreenOn, true},
    {"ScreenOnWhileInFront", kmKeepScreenOn, false},   {"ScreenOnWhileFullScreen", kmKeepScreenOn, false},
    {"AwakeSchedule", kmKeepPcAwake, false},
};
inline constexpr const char* AwakeWhileRunningKey = TriggerDefs[0].Key;
inline constexpr const char* ScreenOnWhileRunningKey = TriggerDefs[1].Key;
inline constexpr const char* ScreenOnWhileInFrontKey = TriggerDefs[2].Key;
inline constexpr const char* ScreenOnWhileFullScreenKey = TriggerDefs[3].Key;
inline constexpr const char* AwakeScheduleKey = TriggerDefs[4].Key;
// The keys, in the order the template and the menu list them.
inline constexpr const char* TriggerKeys[] = {AwakeWhileRunningKey,       ScreenOnWhileRunningKey, ScreenOnWhileInFrontKey,
                                              ScreenOnWhileFullScreenKey, AwakeScheduleKey,        "TriggersOnlyOnMains",
                                              "TriggerBalloons"};

// What the triggers see of the world.
struct TTriggerWorld {
  // The configured programs known to run (file names as configured).
  std::vector<std::string> Running;
  // The file name of the program in front; empty for none (the desktop,
  // the shell, Kiwo itself).
  std::string Front;
  bool FrontFullScreen = false;
  // Local time: 0 Monday … 6 Sunday, and the minute of the day.
  int Weekday = 0;
  int Minute = 0;
  bool OnMains = true;
};

// A trigger's claim on the PC now: which trigger (its key), the mode, and
// what it is about: the program ("obs64.exe"), or for the schedule the time
// its range ends ("17:30").
struct TTriggerClaim {
  std::string Key;
  TKiwoMode Mode = kmOff;
  std::string Subject;
  friend bool operator==(const TTriggerClaim&, const TTriggerClaim&) = default;
};
std::vector<TTriggerClaim> TriggerClaims(const TTriggerSettings& Settings, const TTriggerWorld& World);

// The schedule holds at this weekday and minute; Ends is the minute of the
// day its range ends at.
bool ScheduleHolds(const std::vector<TScheduleRange>& Ranges, int Weekday, int Minute, int* Ends = nullptr);
// Minutes from (Weekday, Minute) to the next start or end of a range: when
// the schedule must be looked at again. Nullopt for an empty schedule.
std::optional<int> MinutesToNextBoundary(const std::vector<TScheduleRange>& Ranges, int Weekday, int Minute);

// The weekday (0 Monday) and minute of a local time in days since
// 1899-12-30 (a Saturday).
void WeekdayAndMinute(double LocalDays, int& Weekday, int& Minute);
