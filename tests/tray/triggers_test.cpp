// Triggers: what each claims in a world, and the holds the controller keeps
// for them as the world moves.
#include <gtest/gtest.h>

#include "settings/USettings.h"
#include "tray/KiwoFixture.h"
#include "tray/UTriggers.h"

namespace {
// One bit a weekday, Monday the lowest: 0x01 to 0x10 for Monday to Friday add up to 0x1F. Saturday
// is 0x20 and Sunday 0x40.
constexpr std::uint8_t Weekdays = 0x1F;

TEST(TriggerParsingTest, SchedulesAndProgramLists) {
  struct TCase {
    const char* Text;
    bool Parses;
    // Day mask, first minute and end minute of the day. An end below the start runs past midnight:
    // 22:00-06:00 is 1320 to 360. Left empty where the text must not parse.
    std::vector<TScheduleRange> Ranges;
  };
  // Day ranges may wrap round the week: Fri-Mon gives 0x10, 0x20, 0x40 and 0x01. 24:00 is accepted
  // as an end, 1440. A misspelt day, equal start and end, hour 25, missing minutes, a missing day
  // and a trailing comma each refuse the whole text, even when a good range stands before the
  // fault.
  const TCase cases[] = {
      {"Mon-Fri 09:00-17:30", true, {{Weekdays, 9 * 60, 17 * 60 + 30}}},
      {"mon-fri 9:00-12:00, Sat 10:00-12:00", true, {{Weekdays, 540, 720}, {0x20, 600, 720}}},
      {"Fri-Mon 22:00-06:00", true, {{0x01 | 0x10 | 0x20 | 0x40, 1320, 360}}},
      {"Sun 00:00-24:00", true, {{0x40, 0, 1440}}},
      {"Mon-Fir 09:00-17:30", false, {}},
      {"Mon 09:00-09:00", false, {}},
      {"Mon 25:00-26:00", false, {}},
      {"Mon 9-17", false, {}},
      {"09:00-17:00", false, {}},
      {"Mon-Fri 09:00-17:30,", false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::optional<std::vector<TScheduleRange>> ranges = ParseSchedule(c.Text);
    ASSERT_EQ(ranges.has_value(), c.Parses);
    if (ranges) {
      EXPECT_EQ(*ranges, c.Ranges);
    }
  }
  // A name without an ending gets .exe, and names that differ in case alone count once, in the
  // spelling that came first.
  EXPECT_EQ(ParseProgramList("obs64.exe, HandBrake, obs64.EXE"),
            (std::vector<std::string>{"obs64.exe", "HandBrake.exe"}));
  // A dot in a name is not taken for an ending: python3.11 becomes python3.11.exe, while kiwo.com
  // stays as it is. Case is folded beyond ASCII too, so the last two entries are one program.
  EXPECT_EQ(ParseProgramList("HandBrake.Worker, python3.11, kiwo.com, \xC3\x84rger, \xC3\xA4RGER.EXE"),
            (std::vector<std::string>{"HandBrake.Worker.exe", "python3.11.exe", "kiwo.com", "\xC3\x84rger.exe"}));
  // A path or an empty entry refuses the whole list, not just that entry.
  EXPECT_EQ(ParseProgramList("C:\\tools\\obs64.exe"), std::nullopt);
  EXPECT_EQ(ParseProgramList("obs64.exe,,vlc"), std::nullopt);
}

TEST(TriggerScheduleTest, HoldsAndNextBoundaryAcrossMidnightAndTheWeek) {
  std::vector<TScheduleRange> office = *ParseSchedule("Mon-Fri 09:00-17:30");
  int ends = 0;
  // Weekday 0 is Monday. The start minute belongs to the range and the end minute does not: 540
  // holds, 1050 no longer does.
  EXPECT_TRUE(ScheduleHolds(office, 0, 9 * 60, &ends));
  EXPECT_EQ(ends, 17 * 60 + 30);
  EXPECT_FALSE(ScheduleHolds(office, 0, 17 * 60 + 30));
  EXPECT_FALSE(ScheduleHolds(office, 5, 10 * 60)) << "Saturday";
  EXPECT_EQ(MinutesToNextBoundary(office, 0, 8 * 60 + 59), 1);
  // Weekday 4 is Friday: 6.5 hours are left of it, 48 follow for the weekend and 9 on Monday, 63.5
  // hours or 3810 minutes.
  EXPECT_EQ(MinutesToNextBoundary(office, 4, 17 * 60 + 30), (2 * 24 + 15) * 60 + 30) << "Friday evening to Monday";
  std::vector<TScheduleRange> night = *ParseSchedule("Sun 22:00-02:00");
  EXPECT_TRUE(ScheduleHolds(night, 6, 23 * 60));
  EXPECT_TRUE(ScheduleHolds(night, 0, 60)) << "Monday 01:00 is Sunday's night";
  EXPECT_FALSE(ScheduleHolds(night, 0, 23 * 60));
  // From Sunday 23:00 the next boundary is the end at 02:00 on Monday, 180 minutes on, although
  // that minute is smaller than the present one.
  EXPECT_EQ(MinutesToNextBoundary(night, 6, 23 * 60), 180);
  int weekday = -1, minute = -1;
  // The time is a count of days with the time of day as its fraction: day 2 is 1900-01-01, and 9.5
  // / 24 is minute 570.
  WeekdayAndMinute(2.0 + 9.5 / 24.0, weekday, minute);  // 1900-01-01 09:30, a Monday
  EXPECT_EQ(weekday, 0);
  EXPECT_EQ(minute, 570);
}

class TriggersTest : public KiwoFixture {
 public:
  // For the steps of the table, which act on the fixture.
  using KiwoFixture::Advance;
  using KiwoFixture::Gui;
  using KiwoFixture::Main;
  using KiwoFixture::Ops;
  using KiwoFixture::LastBalloon;
  using KiwoFixture::IniPath;
  // Replaces the whole settings file before the controller starts, so the triggers are there at
  // its first look. Lines must end each entry with its own line break.
  TKiwoMain& StartWith(const std::string& Lines) {
    WriteFileText(IniPath(), "[kiwo]\r\n" + Lines);
    return Start();
  }
  // Local time: a Monday (2025-12-15) at the given minute.
  void SetClock(double Minute) { Gui.ClockPort.LocalNow = LocalTimeToDays(2025, 12, 15, 0, 0, 0, 0) + Minute / 1440.0; }
  std::string Tip() const { return Gui.TrayTip; }
};

TEST_F(TriggersTest, EachTriggerHoldsWhileItsConditionDoes) {
  // Act moves the fake world, then the mode is compared with Expected. The steps of a case share
  // one running controller, so each starts from what the step before it left.
  struct TStep {
    const char* Name;
    std::function<void(TriggersTest&)> Act;
    TKiwoMode Expected;
  };
  struct TCase {
    const char* Name;
    const char* Lines;
    std::vector<TStep> Steps;
  };
  // The last argument of StartProgram says whether the program shows a window: with one it is
  // noticed at once, without one by the snapshot after ten seconds. The last argument of
  // BringToFront says whether it fills the screen. Clock values are minutes of the day: 539 is
  // 08:59, 540.01 is just past 09:00 and 1050.01 just past 17:30.
  const std::vector<TCase> cases = {
      {"a program with a window",
       "AwakeWhileRunning=obs64\r\n",
       {{"starts", [](TriggersTest& t) { t.Gui.StartProgram(*t.Main, 40, "OBS64.exe", true); }, kmKeepPcAwake},
        {"ends", [](TriggersTest& t) { t.Gui.ProcessPort.End(40); t.Advance(1000); }, kmOff},
        {"says nothing: trigger balloons are off", [](TriggersTest& t) { EXPECT_EQ(t.Gui.Balloons.size(), 0u); }, kmOff}}},
      {"with trigger balloons: the start and the end say so",
       "AwakeWhileRunning=obs64\r\nTriggerBalloons=1\r\n",
       {{"starts", [](TriggersTest& t) { t.Gui.StartProgram(*t.Main, 40, "obs64.exe", true); }, kmKeepPcAwake},
        {"says it",
         [](TriggersTest& t) {
           EXPECT_EQ(t.LastBalloon(), GetString(skKeepPcAwake) + " \xE2\x80\x94 while obs64.exe runs");
         },
         kmKeepPcAwake},
        {"ends with its process", [](TriggersTest& t) { t.Gui.ProcessPort.End(40); t.Advance(1000); }, kmOff},
        {"says Off, not that a program's process ended",
         [](TriggersTest& t) {
           // One balloon for the start and one for the end. The end is announced as the mode now
           // in force.
           ASSERT_EQ(t.Gui.Balloons.size(), 2u);
           EXPECT_EQ(t.LastBalloon(), GetString(skOff));
         },
         kmOff}}},
      {"a program without a window: found by the snapshot",
       "ScreenOnWhileRunning=worker.exe\r\n",
       {{"starts", [](TriggersTest& t) { t.Gui.StartProgram(*t.Main, 41, "worker.exe", false); }, kmOff},
        {"9 s later", [](TriggersTest& t) { t.Advance(9000); }, kmOff},
        {"10 s later", [](TriggersTest& t) { t.Advance(1000); }, kmKeepScreenOn}}},
      {"a program in front",
       "ScreenOnWhileInFront=POWERPNT.EXE\r\n",
       {{"comes to the front", [](TriggersTest& t) { t.Gui.BringToFront(*t.Main, "powerpnt.exe", false); }, kmKeepScreenOn},
        {"leaves it", [](TriggersTest& t) { t.Gui.BringToFront(*t.Main, "notepad.exe", false); }, kmOff}}},
      {"full screen",
       "ScreenOnWhileFullScreen=1\r\n",
       {{"a window", [](TriggersTest& t) { t.Gui.BringToFront(*t.Main, "vlc.exe", false); }, kmOff},
        {"full screen", [](TriggersTest& t) { t.Gui.BringToFront(*t.Main, "vlc.exe", true); }, kmKeepScreenOn}}},
      {"the schedule's boundary",
       "AwakeSchedule=Mon-Fri 09:00-17:30\r\n",
       {{"at 08:59", [](TriggersTest& t) { t.SetClock(539); t.Gui.TimeChange(*t.Main); }, kmOff},
        {"not before 09:00", [](TriggersTest& t) { t.SetClock(539.99); t.Gui.ReachWakeTime(); }, kmOff},
        {"the timer at 09:00", [](TriggersTest& t) { t.SetClock(540.01); t.Gui.ReachWakeTime(); }, kmKeepPcAwake},
        {"at 17:30", [](TriggersTest& t) { t.SetClock(1050.01); t.Gui.ReachWakeTime(); }, kmOff}}},
      {"summer time: the clock jumps into the range",
       "AwakeSchedule=Mon 09:00-10:00\r\n",
       {{"at 08:30", [](TriggersTest& t) { t.SetClock(510); t.Gui.TimeChange(*t.Main); }, kmOff},
        {"the clock jumps an hour: Windows tells of the change",
         [](TriggersTest& t) { t.SetClock(570); t.Gui.TimeChange(*t.Main); }, kmKeepPcAwake},
        {"and back", [](TriggersTest& t) { t.SetClock(510); t.Gui.TimeChange(*t.Main); }, kmOff}}},
      {"mains only",
       "AwakeWhileRunning=obs64.exe\r\nTriggersOnlyOnMains=1\r\n",
       {{"runs on mains", [](TriggersTest& t) { t.Gui.StartProgram(*t.Main, 42, "obs64.exe", true); }, kmKeepPcAwake},
        {"unplugged", [](TriggersTest& t) { t.Ops->Source = TPowerSource::Battery; t.Gui.ChangePowerStatus(*t.Main); }, kmOff},
        {"plugged in", [](TriggersTest& t) { t.Ops->Source = TPowerSource::Mains; t.Gui.ChangePowerStatus(*t.Main); }, kmKeepPcAwake}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Monday noon lies inside the Mon-Fri range, so that case starts with its hold in force and
    // the first step has to move the clock back to 08:59. The fakes live longer than the
    // controller, so programs, front window and power source are reset as well.
    SetClock(12 * 60);
    Gui.ProcessPort.Running.clear();
    Gui.DesktopPort.Front.clear();
    Gui.DesktopPort.FullScreen = false;
    Ops->Source = TPowerSource::Mains;
    StartWith(c.Lines);
    for (const TStep& step : c.Steps) {
      SCOPED_TRACE(step.Name);
      step.Act(*this);
      EXPECT_EQ(Main->Mode(), step.Expected);
      // The mode is what Kiwo says; this checks what the backend was told. The PC may be kept
      // awake by the execution state flag or by a power request, so either one counts.
      EXPECT_EQ((Ops->LastExecFlags & ES_SYSTEM_REQUIRED_FLAG) != 0 || Ops->RequestActive, step.Expected != kmOff);
    }
    App.reset();
  }
}

TEST_F(TriggersTest, NoTriggerWatchesNothingAndNeverWakes) {
  StartWith("");
  // With no trigger set, Kiwo has no reason to look at the world: no hook on the front window, no
  // programs to listen for, no timer and no snapshot.
  EXPECT_FALSE(Gui.WatchingFront);
  EXPECT_TRUE(Gui.WatchedPrograms.empty());
  EXPECT_FALSE(Gui.TimerRunning());
  EXPECT_EQ(Gui.DesktopPort.Snapshots, 0);
}

TEST_F(TriggersTest, AScheduleWakesOnlyAtItsBoundary) {
  SetClock(8 * 60 + 30);
  StartWith("AwakeSchedule=Mon-Fri 09:00-17:30\r\n");
  EXPECT_FALSE(Gui.TimerRunning()) << "no tick: a timer at the boundary";
  ASSERT_TRUE(Gui.WakeTime);
  // The timer aims half a second past the boundary. The tolerance of 1e-8 days is under a
  // millisecond, so the half second itself is checked. WakeTime is in UTC, which equals local time
  // here because no ZoneOffset is set.
  EXPECT_NEAR(*Gui.WakeTime, LocalTimeToDays(2025, 12, 15, 9, 0, 0, 500), 1e-8) << "at 09:00";
  EXPECT_EQ(Gui.DesktopPort.Snapshots, 0);
  // Past 09:00 the next is 17:30; with the schedule taken away, none.
  SetClock(9 * 60 + 0.01);
  // 0.01 minute is 0.6 seconds, so the clock stands just past the half second the timer was set
  // to.
  Gui.ReachWakeTime();
  ASSERT_TRUE(Gui.WakeTime);
  EXPECT_NEAR(*Gui.WakeTime, LocalTimeToDays(2025, 12, 15, 17, 30, 0, 500), 1e-8);
  WriteFileText(IniPath(), "[kiwo]\r\n");
  // Reloads at once, without the folder notice and the one-second wait that a saved file goes
  // through in other tests.
  Main->Options().Reload();
  EXPECT_FALSE(Gui.WakeTime);
  EXPECT_EQ(Main->Mode(), kmOff);
}

TEST_F(TriggersTest, TheScheduleWakesAtItsBoundaryInUtcAcrossSummerTimeAndAZoneChange) {
  // An hour ahead of UTC, two from 08:45, when the clock jumps to 09:45
  // (a skipped time reads as standard time, as Windows reads it).
  double jump = LocalTimeToDays(2025, 12, 15, 9, 45, 0, 0);
  // Gives local time minus UTC, in days, for a given local time, so the answer depends on the
  // moment asked about and not on the present one.
  Gui.ClockPort.ZoneOffset = [jump](double Local) { return (Local < jump ? 1.0 : 2.0) / 24.0; };
  SetClock(8 * 60 + 30);
  StartWith("AwakeSchedule=Mon-Fri 10:00-17:30\r\n");
  ASSERT_TRUE(Gui.WakeTime);
  // The offset must be that of the boundary: 10:00 at two hours ahead is 08:00 UTC. The offset in
  // force at 08:30, one hour, would give 09:00 and wake Kiwo an hour late.
  EXPECT_NEAR(*Gui.WakeTime, LocalTimeToDays(2025, 12, 15, 8, 0, 0, 500), 1e-8) << "10:00 at two hours ahead";
  // The PC moves to another zone: Windows says the time changed, and the
  // same 10:00 is another moment.
  Gui.ClockPort.ZoneOffset = [](double) { return -5.0 / 24.0; };
  Gui.TimeChange(*Main);
  ASSERT_TRUE(Gui.WakeTime);
  // 10:00 at five hours behind UTC is 15:00 UTC.
  EXPECT_NEAR(*Gui.WakeTime, LocalTimeToDays(2025, 12, 15, 15, 0, 0, 500), 1e-8);
}

// A sign-out that does not end Kiwo puts the triggers to sleep; a mode asked
// for afterwards wakes them, and the schedule's timer with them.
TEST_F(TriggersTest, AModeAskedForAfterASignOutWakesTheSchedule) {
  SetClock(8 * 60 + 30);
  TKiwoMain& m = StartWith("AwakeSchedule=Mon-Fri 09:00-17:30\r\n");
  ASSERT_TRUE(Gui.WakeTime);
  Gui.LogOff(m);
  EXPECT_FALSE(Gui.WakeTime) << "asleep behind the sign-out";
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  ASSERT_TRUE(Gui.WakeTime);
  EXPECT_NEAR(*Gui.WakeTime, LocalTimeToDays(2025, 12, 15, 9, 0, 0, 500), 1e-8);
  // At 08:30 the schedule does not hold yet, so this Off finds no trigger to pause and the range
  // can begin as usual at 09:00.
  Gui.Click(m.ModeItem(kmOff));
  SetClock(9 * 60 + 0.01);
  Gui.ReachWakeTime();
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
}

// Autumn: the clock goes back from 02:00 to 01:00 (two hours ahead of UTC,
// then one), and Windows reads a repeated time as its first occurrence.
// Started, woken or told of a time change in the second 01:10, the 01:45
// boundary is the one still ahead, and the timer is set again after it
// fired.
TEST_F(TriggersTest, TheRepeatedHourOfAutumnNeverSetsTheTimerInThePast) {
  double back = LocalTimeToDays(2025, 12, 15, 2, 0, 0, 0);
  Gui.ClockPort.ZoneOffset = [back](double Local) { return (Local < back ? 2.0 : 1.0) / 24.0; };
  // Puts the fake clock in the second pass. Local 01:10 read as its first occurrence is 23:10 UTC
  // of the day before; the extra hour makes it 00:10 UTC.
  Gui.ClockPort.SecondPassShift = 1.0 / 24.0;
  struct TCase {
    const char* Name;
    std::function<void(TriggersTest&)> Arrive;
  };
  const TCase cases[] = {
      {"started there", [](TriggersTest&) {}},
      {"told of a time change there", [](TriggersTest& t) { t.Gui.TimeChange(*t.Main); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetClock(70);
    StartWith("AwakeSchedule=Mon 00:30-01:45\r\n");
    c.Arrive(*this);
    ASSERT_EQ(Main->Mode(), kmKeepPcAwake);
    ASSERT_TRUE(Gui.WakeTime);
    // Read as its first occurrence, 01:45 is 23:45 UTC, already past at 00:10. The second
    // occurrence, at one hour ahead, is 00:45 UTC.
    EXPECT_NEAR(*Gui.WakeTime, LocalTimeToDays(2025, 12, 15, 0, 45, 0, 500), 1e-8) << "01:45 of the second pass";
    SetClock(105.01);
    Gui.ReachWakeTime();
    EXPECT_EQ(Main->Mode(), kmOff) << "the range ended";
    ASSERT_TRUE(Gui.WakeTime) << "set again after it fired";
    // The next start of the range is a week away. The check asks just that the new time lies ahead
    // of the fake clock's UTC.
    EXPECT_GT(*Gui.WakeTime, Gui.ClockPort.UtcNow());
    App.reset();
  }
}

// What holds is computed from the world at every look, never kept because
// it held before: a list changed under a hold, a second trigger while the
// first holds, a program Kiwo may not open, names with dots and beyond
// ASCII, and ranges that join.
TEST_F(TriggersTest, EachLookComputesWhoHoldsFromTheWorldAsItIsNow) {
  // Tip holds the tray tip without its leading "Kiwo" and dash, which the loop below puts in
  // front.
  struct TStep {
    const char* Name;
    std::function<void(TriggersTest&)> Act;
    TKiwoMode Expected;
    const char* Tip;  // null: not looked at
  };
  struct TCase {
    const char* Name;
    const char* Lines;
    std::vector<TStep> Steps;
  };
  const std::string kiwo = "Kiwo \xE2\x80\x94 ";
  // Makes a step that saves the file, tells Kiwo its folder changed and lets a second pass, after
  // which the new settings are in force. Lines is kept as a pointer, so it must outlive the steps;
  // the literals here do.
  auto save = [](const char* Lines) {
    return [Lines](TriggersTest& t) {
      WriteFileText(t.IniPath(), std::string("[kiwo]\r\n") + Lines);
      t.Gui.ChangeFolder(*t.Main);
      t.Advance(1000);
    };
  };
  // obs64.exe and HandBrake.exe, both without a window, found by the
  // snapshot.
  auto bothRun = [](TriggersTest& t) {
    t.Gui.StartProgram(*t.Main, 40, "obs64.exe", false);
    t.Gui.StartProgram(*t.Main, 41, "HandBrake.exe", false);
    // Ten seconds bring the next snapshot, which finds both at once. The label then names
    // obs64.exe, the first of the two on the list.
    t.Advance(10000);
  };
  // The schedule case joins its ranges: 09:00-12:00 meets 12:00-14:00, which overlaps 13:00-17:30,
  // so at 10:00 the tip names 17:30 and not 12:00. In the case of two programs in front the mode
  // stays Keep Screen On throughout, and the changed tip alone shows that the hold passed from
  // zoom.exe to teams.exe.
  const std::vector<TCase> cases = {
      {"a save takes the held program off the list",
       "AwakeWhileRunning=obs64.exe, HandBrake.exe\r\n",
       {{"both run", bothRun, kmKeepPcAwake, "Keep PC Awake \xE2\x80\x94 while obs64.exe runs"},
        {"only HandBrake is left", save("AwakeWhileRunning=HandBrake.exe\r\n"), kmKeepPcAwake,
         "Keep PC Awake \xE2\x80\x94 while HandBrake.exe runs"},
        {"HandBrake ends: obs64 no longer counts", [](TriggersTest& t) { t.Gui.ProcessPort.End(41); t.Advance(1000); },
         kmOff, nullptr}}},
      {"the held program ends while another of the list runs: no gap",
       "AwakeWhileRunning=obs64.exe, HandBrake.exe\r\n",
       {{"both run", bothRun, kmKeepPcAwake, nullptr},
        {"Power Saver of yours waits behind it, on a PC that refuses the plan",
         [](TriggersTest& t) {
           // The refusal is a probe. Had the hold lapsed even briefly between the two programs,
           // Power Saver would have come into force, been refused and been lost as the mode of
           // yours.
           t.Ops->RefusedPlans = {PowerSaverPlan};
           t.Gui.Click(t.Main->ModeItem(kmPowerSaver));
         },
         kmKeepPcAwake, nullptr},
        {"obs64 ends", [](TriggersTest& t) {
           // Emptied so that the loop below sees just the calls made while the hold passes from
           // obs64.exe to HandBrake.exe.
           t.Ops->Calls.clear();
           t.Gui.ProcessPort.End(40);
           t.Advance(1000);
           for (const std::string& call : t.Ops->Calls) {
             EXPECT_NE(call, "SetThreadExecutionState(0x80000000)") << "let go in between";
             EXPECT_EQ(call.find("PowerClearRequest"), std::string::npos) << "let go in between";
           }
           EXPECT_EQ(t.Main->Yours(), kmPowerSaver) << "never tried in between, so never lost";
         }, kmKeepPcAwake, "Keep PC Awake \xE2\x80\x94 while HandBrake.exe runs"}}},
      {"a windowless program of the second trigger while the first holds",
       "AwakeWhileRunning=obs64.exe\r\nScreenOnWhileRunning=render.exe\r\n",
       {{"obs64 holds", [](TriggersTest& t) { t.Gui.StartProgram(*t.Main, 40, "obs64.exe", true); }, kmKeepPcAwake, nullptr},
        {"render starts, without a window", [](TriggersTest& t) {
           t.Gui.StartProgram(*t.Main, 42, "render.exe", false);
           // Two holds now stand, and Keep Screen On wins over Keep PC Awake for both the mode and
           // the tip.
           t.Advance(10000);
         }, kmKeepScreenOn, "Keep Screen On \xE2\x80\x94 while render.exe runs"}}},
      {"a program Kiwo may not open holds while the snapshot sees it",
       "AwakeWhileRunning=backupsvc.exe\r\n",
       {{"runs as another user", [](TriggersTest& t) {
           // A process that cannot be opened gives no handle to wait on, so its end is noticed by
           // a snapshot. That is why the step after it advances ten seconds and not one.
           t.Gui.ProcessPort.Denied.insert(43);
           t.Gui.StartProgram(*t.Main, 43, "backupsvc.exe", false);
           t.Advance(10000);
         }, kmKeepPcAwake, nullptr},
        {"ends: the next snapshot sees it", [](TriggersTest& t) {
           t.Gui.ProcessPort.End(43);
           t.Advance(10000);
         }, kmOff, nullptr}}},
      {"names with dots and beyond ASCII",
       "AwakeWhileRunning=HandBrake.Worker, python3.11, \xC3\x84rger\r\n",
       {{"HandBrake.Worker.exe", [](TriggersTest& t) {
           t.Gui.StartProgram(*t.Main, 44, "HandBrake.Worker.exe", false);
           t.Advance(10000);
         }, kmKeepPcAwake, nullptr},
        {"it ends; python3.11.exe", [](TriggersTest& t) {
           t.Gui.ProcessPort.End(44);
           t.Gui.StartProgram(*t.Main, 45, "PYTHON3.11.EXE", false);
           t.Advance(10000);
         }, kmKeepPcAwake, nullptr},
        {"it ends; \xC3\xA4rger.exe in lower case", [](TriggersTest& t) {
           t.Gui.ProcessPort.End(45);
           // The process's spelling differs in case from the one in the settings, the first letter
           // included. It still matches, and the tip shows the name as the list has it.
           t.Gui.StartProgram(*t.Main, 46, "\xC3\xA4RGER.exe", false);
           t.Advance(10000);
         }, kmKeepPcAwake, "Keep PC Awake \xE2\x80\x94 while \xC3\x84rger.exe runs"}}},
      {"adjoining and overlapping ranges name the end of them all",
       "AwakeSchedule=Mon 09:00-12:00, Mon 12:00-14:00, Mon 13:00-17:30\r\n",
       {{"at 10:00", [](TriggersTest& t) { t.SetClock(600); t.Gui.TimeChange(*t.Main); }, kmKeepPcAwake,
         "Keep PC Awake \xE2\x80\x94 schedule until 17:30"}}},
      {"another program in front takes the tip",
       "ScreenOnWhileInFront=zoom.exe, teams.exe\r\n",
       {{"zoom", [](TriggersTest& t) { t.Gui.BringToFront(*t.Main, "zoom.exe", false); }, kmKeepScreenOn,
         "Keep Screen On \xE2\x80\x94 while zoom.exe is in front"},
        {"teams", [](TriggersTest& t) { t.Gui.BringToFront(*t.Main, "teams.exe", false); }, kmKeepScreenOn,
         "Keep Screen On \xE2\x80\x94 while teams.exe is in front"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetClock(12 * 60);
    Gui.ProcessPort.Running.clear();
    Gui.ProcessPort.Denied.clear();
    Gui.DesktopPort.Front.clear();
    StartWith(c.Lines);
    for (const TStep& step : c.Steps) {
      SCOPED_TRACE(step.Name);
      step.Act(*this);
      EXPECT_EQ(Main->Mode(), step.Expected);
      if (step.Tip != nullptr) {
        EXPECT_EQ(Tip(), kiwo + step.Tip);
      }
    }
    App.reset();
  }
}

// A window shown by a program already held for costs no snapshot.
TEST_F(TriggersTest, AWindowOfAHeldProgramTakesNoSnapshot) {
  TKiwoMain& m = StartWith("AwakeWhileRunning=obs64.exe\r\n");
  Gui.StartProgram(m, 40, "obs64.exe", true);
  ASSERT_EQ(m.Mode(), kmKeepPcAwake);
  // Taken once the first window has begun the hold, so that a snapshot made for the second process
  // would show as a difference.
  int snapshots = Gui.DesktopPort.Snapshots;
  Gui.StartProgram(m, 41, "obs64.exe", true);
  EXPECT_EQ(Gui.DesktopPort.Snapshots, snapshots);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
}

// Windows tells every window shown on the desktop to a window-show hook:
// it listens only for the programs whose start could begin a hold.
TEST_F(TriggersTest, TheWindowHookListensOnlyForProgramsALookIsDueFor) {
  TKiwoMain& m = StartWith("AwakeWhileRunning=obs64.exe\r\nScreenOnWhileRunning=vlc.exe\r\n");
  // Compared as a list, so the order counts as well: the program of AwakeWhileRunning comes before
  // that of ScreenOnWhileRunning.
  const std::vector<std::string> both = {"obs64.exe", "vlc.exe"};
  EXPECT_EQ(Gui.WatchedPrograms, both);
  Gui.StartProgram(m, 40, "obs64.exe", true);
  ASSERT_EQ(m.Mode(), kmKeepPcAwake);
  EXPECT_EQ(Gui.WatchedPrograms, std::vector<std::string>{"vlc.exe"}) << "obs64.exe's end is heard by its handle";
  // No time is advanced here or at the later End: the handle tells of the end, and the mode and
  // the watched programs follow within the same call.
  Gui.ProcessPort.End(40);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Gui.WatchedPrograms, both);
  Gui.StartProgram(m, 41, "obs64.exe", true);
  ASSERT_EQ(m.Mode(), kmKeepPcAwake);
  // Off pauses the trigger, and its program leaves the watched ones: while process 41 runs,
  // another window of obs64.exe could not begin a hold.
  Gui.Click(m.ModeItem(kmOff));
  ASSERT_TRUE(m.Triggers().Paused("AwakeWhileRunning"));
  EXPECT_EQ(Gui.WatchedPrograms, std::vector<std::string>{"vlc.exe"}) << "paused on a process that still runs";
  Gui.ProcessPort.End(41);
  EXPECT_EQ(Gui.WatchedPrograms, both);
  m.Exit();
  EXPECT_TRUE(Gui.WatchedPrograms.empty());
}

TEST_F(TriggersTest, OffByHandPausesTheTriggerUntilItsConditionEndsAndComesBack) {
  TKiwoMain& m = StartWith("ScreenOnWhileInFront=zoom.exe\r\nAwakeWhileRunning=backup.exe\r\n");
  Gui.StartProgram(m, 50, "backup.exe", true);
  Gui.BringToFront(m, "zoom.exe", false);
  ASSERT_EQ(m.Mode(), kmKeepScreenOn);
  EXPECT_EQ(Tip(), "Kiwo \xE2\x80\x94 Keep Screen On \xE2\x80\x94 while zoom.exe is in front");
  // Two triggers hold here, and Off pauses both. If backup.exe were left alone, the mode would
  // fall back to Keep PC Awake and not to Off.
  Gui.Click(m.ModeItem(kmOff));
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Ops->LastExecFlags & ES_SYSTEM_REQUIRED_FLAG, 0u);
  EXPECT_TRUE(m.Triggers().Paused("ScreenOnWhileInFront"));
  // The same program reported in front once more is no new beginning of the condition, so the
  // pause stays.
  Gui.BringToFront(m, "zoom.exe", false);
  EXPECT_EQ(m.Mode(), kmOff) << "still in front: still paused";
  Gui.BringToFront(m, "notepad.exe", false);
  Gui.BringToFront(m, "zoom.exe", false);
  // A pause belongs to one trigger and ends when that trigger's condition does. Leaving the front
  // freed this one, while the one for backup.exe is still paused.
  EXPECT_EQ(m.Mode(), kmKeepScreenOn) << "left the front and came back";
  EXPECT_TRUE(m.Triggers().Paused("AwakeWhileRunning")) << "backup.exe never ended";
}

// Paused by Off while its program ran; the program ends and starts again
// within the snapshot's ten seconds: the end is heard from its handle, and
// the program started again holds again.
TEST_F(TriggersTest, APausedTriggersProgramStartedAgainHoldsAgain) {
  TKiwoMain& m = StartWith("AwakeWhileRunning=render.exe\r\n");
  Gui.StartProgram(m, 50, "render.exe", false);
  Advance(10000);
  ASSERT_EQ(m.Mode(), kmKeepPcAwake);
  Gui.Click(m.ModeItem(kmOff));
  ASSERT_EQ(m.Mode(), kmOff);
  ASSERT_TRUE(m.Triggers().Paused("AwakeWhileRunning"));
  Gui.ProcessPort.End(50);
  EXPECT_FALSE(m.Triggers().Paused("AwakeWhileRunning")) << "its end is heard at once";
  // The new process appears before the next snapshot. By snapshots alone render.exe would seem to
  // have run all along and the trigger would stay paused, so the end heard through the handle of
  // process 50 is what frees it.
  Gui.StartProgram(m, 51, "render.exe", false);
  Advance(10000);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
}

TEST_F(TriggersTest, AHoldsLabelFollowsAChangeOfLanguage) {
  TKiwoMain& m = StartWith("AwakeWhileRunning=vlc.exe\r\n");
  Gui.StartProgram(m, 70, "vlc.exe", true);
  ASSERT_EQ(m.Mode(), kmKeepPcAwake);
  ASSERT_EQ(m.Holds().Items().size(), 1u);
  EXPECT_EQ(m.Holds().Items()[0].Who, "while vlc.exe runs");
  WriteFileText(IniPath(), "[kiwo]\r\nAwakeWhileRunning=vlc.exe\r\nLanguage=de\r\n");
  Gui.ChangeFolder(m);
  Advance(1000);
  // Still one hold: the label is replaced in place. A hold added under the new text beside the old
  // one would make it two.
  ASSERT_EQ(m.Holds().Items().size(), 1u);
  EXPECT_EQ(m.Holds().Items()[0].Who, "solange vlc.exe l\xC3\xA4uft");
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "the same hold, named anew";
  EXPECT_NE(Gui.TrayTip.find("solange vlc.exe l\xC3\xA4uft"), std::string::npos) << Gui.TrayTip;
}

TEST_F(TriggersTest, OffByHandLeavesAProgramsHoldAlone) {
  TKiwoMain& m = StartWith("ScreenOnWhileInFront=zoom.exe\r\n");
  // Put straight into the process table, because no trigger names build.exe. Its hold comes from
  // the remote request below, which lasts until process 60 ends.
  Gui.ProcessPort.Running[60] = "build.exe";
  TRemoteRequest request;
  request.Verb = TRemoteVerb::SetMode;
  request.Mode = kmKeepPcAwake;
  request.End = TRemoteEnd::Pid;
  request.Pid = 60;
  ASSERT_TRUE(m.ApplyRemote(request).Accepted);
  Gui.BringToFront(m, "zoom.exe", false);
  ASSERT_EQ(m.Mode(), kmKeepScreenOn);
  // Off pauses the zoom.exe trigger, which was the stronger hold, and the mode falls back to the
  // one a program asked for.
  Gui.Click(m.ModeItem(kmOff));
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "the program's hold stands";
}

TEST_F(TriggersTest, ASavedListTakesEffectAndAValueThatDoesNotParseChangesNothing) {
  TKiwoMain& m = StartWith("AwakeWhileRunning=obs64.exe\r\n");
  // vlc.exe is running before the list names it, so after the save the hold has to come from a
  // look at the running programs and not from a new window.
  Gui.StartProgram(m, 70, "vlc.exe", true);
  EXPECT_EQ(m.Mode(), kmOff);
  WriteFileText(IniPath(), "[kiwo]\r\nAwakeWhileRunning=vlc.exe\r\n");
  Gui.ChangeFolder(m);
  Advance(1000);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  // A path is not a program name, so the value is refused as a whole. The list read before stays
  // in force and vlc.exe goes on holding.
  WriteFileText(IniPath(), "[kiwo]\r\nAwakeWhileRunning=C:\\vlc.exe\r\n");
  Gui.ChangeFolder(m);
  Advance(1000);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "the list stays as it was";
  EXPECT_EQ(LastBalloon(), "Kiwo does not understand AwakeWhileRunning=C:\\vlc.exe \xE2\x80\x94 that trigger stays as it was.");
}

TEST_F(TriggersTest, TheMenuAddsTheProgramInFrontAndMarksWhatHolds) {
  TKiwoMain& m = StartWith("");
  // Set on the fakes without an event, so Kiwo learns the name when the menu opens. The program
  // must also be in the process table, since the trigger added below holds while it runs.
  Gui.DesktopPort.Front = "HandBrake.exe";
  Gui.ProcessPort.Running[80] = "HandBrake.exe";
  // The item names the program in front as the menu opens.
  Gui.OpenMenu(m.Menu().Items());
  Gui.Click(ItemCalled("Keep awake while HandBrake.exe runs"));
  EXPECT_NE(ReadFileText(IniPath()).find("AwakeWhileRunning=HandBrake.exe"), std::string::npos);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  Gui.OpenMenu(m.Menu().Items());
  EXPECT_TRUE(ItemCalled("Keep awake while HandBrake.exe runs").Checked());
  // The hold has a menu line of its own, naming the mode and the reason, apart from the item that
  // adds or removes the program.
  TMenuItem* line = Find(m.Menu().Items(), "Keep PC Awake: while HandBrake.exe runs");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->Checked());
  Gui.Click(ItemCalled("Keep awake while HandBrake.exe runs"));
  EXPECT_EQ(m.Mode(), kmOff) << "a click on a checked one removes it";
  Gui.Click(ItemCalled("Only when plugged in"));
  EXPECT_NE(ReadFileText(IniPath()).find("TriggersOnlyOnMains=1"), std::string::npos);
}

TEST_F(TriggersTest, BelowTheBatteryThresholdNoTriggerHolds) {
  Ops->Source = TPowerSource::Battery;
  Ops->Battery = 10;
  TKiwoMain& m = StartWith("StopBelowBattery=20\r\nAwakeWhileRunning=obs64.exe\r\n");
  // The battery at 10 is below the threshold of 20, so the program is noticed but may not hold.
  Gui.StartProgram(m, 90, "obs64.exe", true);
  EXPECT_EQ(m.Mode(), kmOff);
  // The threshold lifted: the trigger holds at once, not at the next look.
  WriteFileText(IniPath(), "[kiwo]\r\nStopBelowBattery=0\r\nAwakeWhileRunning=obs64.exe\r\n");
  Gui.ChangeFolder(m);
  Advance(1000);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
}

// Yours is Power Saver, waiting behind a trigger that keeps the PC awake;
// the battery falls below the threshold: the trigger's hold ends, and
// yours, which keeps nothing awake, comes into force.
TEST_F(TriggersTest, TheBatteryRuleKeepsAPlanOfYoursWaitingBehindATrigger) {
  Ops->Source = TPowerSource::Battery;
  Ops->Battery = 80;
  TKiwoMain& m = StartWith("StopBelowBattery=20\r\nAwakeWhileRunning=obs64.exe\r\n");
  Gui.StartProgram(m, 90, "obs64.exe", true);
  // Power Saver becomes the mode of yours without coming into force: the trigger's hold goes
  // before it, so Mode() and Yours() differ here.
  Gui.Click(m.ModeItem(kmPowerSaver));
  ASSERT_EQ(m.Mode(), kmKeepPcAwake);
  ASSERT_EQ(m.Yours(), kmPowerSaver);
  // From 80 to 10 crosses the threshold of 20. The rule ends what keeps the PC awake, and Power
  // Saver does not, so it is spared and takes over.
  Ops->Battery = 10;
  Gui.ChangePowerStatus(m);
  EXPECT_EQ(m.Mode(), kmPowerSaver);
  EXPECT_EQ(m.Yours(), kmPowerSaver);
  // The mode alone would not show that the backend was let go, so the system flag must be gone as
  // well.
  EXPECT_EQ(Ops->LastExecFlags & ES_SYSTEM_REQUIRED_FLAG, 0u);
  EXPECT_EQ(LastBalloon(), GetString(skBatteryLow));
}
}  // namespace
