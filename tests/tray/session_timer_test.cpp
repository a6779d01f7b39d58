/*
 * Runs the tray against the fixture's fake clocks and checks how a session end is set, shown,
 * moved and reached. A test sets a mode, clicks an item of the Timer sub-menu, moves a clock and
 * fires the tick, then reads the tip, the balloons and the mode. Fixed durations follow the tick
 * counter, while end of day and a chosen time follow the local wall clock, so a test has to move
 * the clock its end is measured on. The rest covers the icon folder, the tray icon, and reading
 * the list of durations into the menu.
 */
#include "tray/KiwoFixture.h"

#include <optional>

#include "tray/UTimerEnd.h"

namespace {
// StartIn puts a mode in force first, because the Timer sub-menu is disabled while the mode is
// Off. Settings a test needs from the file are written before it, since it also starts the tray.
class SessionTimerTest : public KiwoFixture {
 protected:
  TKiwoMain& StartIn(TKiwoMode mode) {
    TKiwoMain& m = Start();
    // An EXPECT rather than an ASSERT: a fatal assertion returns without a value, which a function
    // returning a reference cannot do.
    EXPECT_TRUE(m.SetMode(mode, false));
    return m;
  }
  // Goes by position, and hidden items keep theirs: AddQuarter is at 8 whether or not it is
  // visible.
  void Choose(TKiwoMain& m, int index) { Gui.Click(*m.TimerMenu().Items()[index]); }
  // These places hold for the five default durations, at 0 to 4, with the end of day after them at
  // 5. A TimerPresets list of another length shifts what follows: with three durations the end of
  // day is at 3.
  static constexpr int Minutes30 = 0, Hour1 = 1, Hours2 = 2, EndOfDay = 5, Until = 6, AddQuarter = 8, AddHour = 9,
                       Cancel = 10;
  // 2025-12-14 (day 46005) at a given local time.
  static double LocalTime(int h, int mi, int s, int ms = 0) {
    // A day number with the time as its fraction: 22:15:00 is 80100 of 86400 seconds, so about
    // 46005.927. Hour 24 is allowed and gives 46006.0, the next midnight.
    return 46005.0 + ((h * 60.0 + mi) * 60.0 + s + ms / 1000.0) / 86400.0;
  }
};

TEST_F(SessionTimerTest, ThirtyMinutesCountDownAndExpire) {
  TKiwoMain& m = StartIn(kmKeepPcAwake);
  Choose(m, Minutes30);
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake (0:30:00 left)");
  EXPECT_TRUE(m.CancelItem().Enabled);
  EXPECT_TRUE(Gui.TimerRunning());
  EXPECT_EQ(m.Ticker().Interval(), 1000u);
  // One jump to a second before the end, so the next second alone decides between running and
  // expired.
  Advance(30 * 60 * 1000 - 1000);
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake (0:00:01 left)");
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  Advance(1000);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_FALSE(m.TimerActive());
  EXPECT_FALSE(Gui.TimerRunning());
  EXPECT_FALSE(m.CancelItem().Enabled);
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Off");
  EXPECT_EQ(LastBalloon(), "Session timer expired \xE2\x80\x94 mode turned off.");
  // Expiry has to release the PC as well as change the tray: neither the system nor the display
  // bit is left in the flags.
  EXPECT_EQ(Ops->LastExecFlags, 0x80000000u);
}

TEST_F(SessionTimerTest, PartSecondsCountAsWholeSeconds) {
  TKiwoMain& m = StartIn(kmKeepScreenOn);
  Choose(m, Minutes30);
  struct {
    std::uint64_t Left;
    const char* Shown;
  } cases[] = {{1001, "0:00:02"}, {999, "0:00:01"}, {1, "0:00:01"}};
  for (const auto& c : cases) {
    // Set outright rather than advanced, so no case depends on the one before. The counter stood
    // at 1,000,000 when the timer was chosen, so the end is 2,800,000; with 1001 ms left it reads
    // 2,798,999 and the tip rounds up to 2 seconds.
    Gui.ClockPort.Ticks = 1'000'000 + 30 * 60 * 1000 - c.Left;
    Gui.FireTimer(m);
    EXPECT_NE(Gui.TrayTip.find(std::string("(") + c.Shown + " left)"), std::string::npos)
        << c.Left;
  }
}

TEST_F(SessionTimerTest, LateTickStillExpiresOnce) {
  TKiwoMain& m = StartIn(kmKeepScreenOn);
  Choose(m, Hour1);
  // Four hours past the end in a single tick, as when ticks stop for a while: a time left below
  // zero must count as expired, not wrap round to a huge one.
  Advance(5 * 60 * 60 * 1000);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Gui.Balloons.size(), 1u);
  Gui.FireTimer(m);
  EXPECT_EQ(Gui.Balloons.size(), 1u);
}

// Until the next local midnight, counted on the wall clock: chosen at some
// moment, looked at later, and Off once midnight has come.
TEST_F(SessionTimerTest, EndOfDayCountsToTheNextMidnight) {
  // Half a second left shows as 0:00:01, rounded up. Chosen exactly at midnight, the end is the
  // following midnight, 24 hours on, not the one just reached.
  struct TCase {
    const char* Name;
    double ChosenAt;
    const char* LeftWhenChosen;
    double LaterAt;
    const char* LeftLater;  // nullptr: Off by then
  } cases[] = {
      {"evening", LocalTime(22, 15, 0), "1:45:00", LocalTime(23, 59, 59, 500), "0:00:01"},
      {"evening, midnight reached", LocalTime(22, 15, 0), "1:45:00", LocalTime(24, 0, 0), nullptr},
      {"at midnight itself", LocalTime(0, 0, 0), "24:00:00", LocalTime(12, 0, 0), "12:00:00"},
      {"half a second before", LocalTime(23, 59, 59, 500), "0:00:01", LocalTime(24, 0, 0, 200),
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Set before the choice, since the midnight aimed at is worked out from the clock at that
    // moment.
    Gui.ClockPort.LocalNow = c.ChosenAt;
    TKiwoMain& m = StartIn(kmKeepPcAwake);
    Choose(m, EndOfDay);
    EXPECT_EQ(Gui.TrayTip, std::string("Kiwo \xE2\x80\x94 Keep PC Awake (") + c.LeftWhenChosen + " left)");
    Gui.ClockPort.LocalNow = c.LaterAt;
    Gui.FireTimer(m);
    if (c.LeftLater != nullptr) {
      EXPECT_EQ(m.Mode(), kmKeepPcAwake);
      EXPECT_NE(Gui.TrayTip.find(std::string("(") + c.LeftLater + " left)"), std::string::npos)
          << Gui.TrayTip;
    } else {
      EXPECT_EQ(m.Mode(), kmOff);
      EXPECT_EQ(LastBalloon(), GetString(skTimerExpired));
    }
    Stop();
    // Gui outlives Stop, so without this an expiry balloon from an earlier case could satisfy the
    // LastBalloon check of a later one.
    Gui.Balloons.clear();
  }
}

TEST_F(SessionTimerTest, NewChoiceReplacesTheRunningTimer) {
  Gui.ClockPort.LocalNow = LocalTime(12, 0, 0);
  TKiwoMain& m = StartIn(kmKeepPcAwake);
  Choose(m, EndOfDay);
  Choose(m, Hour1);
  EXPECT_NE(Gui.TrayTip.find("(1:00:00 left)"), std::string::npos);
  // The tick counter has not moved, so the hour still has its full length. Had the end of day
  // survived the second choice, this tick would turn the mode off.
  Gui.ClockPort.LocalNow = LocalTime(24, 0, 1);  // the old end of day has passed
  Gui.FireTimer(m);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
}

TEST_F(SessionTimerTest, CancelKeepsTheMode) {
  TKiwoMain& m = StartIn(kmKeepPcAwake);
  Choose(m, Hours2);
  Choose(m, Cancel);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake");
  EXPECT_FALSE(m.CancelItem().Enabled);
  EXPECT_FALSE(Gui.TimerRunning());
  // -1 means that no end is set, which keeps it apart from an end with 0 seconds left.
  EXPECT_EQ(m.SecondsLeft(), -1);
}

// While a session end is set the Timer sub-menu moves it later: +15
// minutes and +1 hour from the time left, whatever kind of end it was.
TEST_F(SessionTimerTest, AnEndSetIsExtendedFromTheTimeLeft) {
  TKiwoMain& m = StartIn(kmKeepPcAwake);
  // Both references are kept through the whole test: showing and hiding changes these same items
  // and does not replace them.
  TMenuItem& quarter = *m.TimerMenu().Items()[AddQuarter];
  TMenuItem& hour = *m.TimerMenu().Items()[AddHour];
  EXPECT_EQ(quarter.Caption, "+15 minutes");
  EXPECT_EQ(hour.Caption, "+1 hour");
  EXPECT_FALSE(quarter.Visible) << "nothing to extend";
  Choose(m, Minutes30);
  EXPECT_TRUE(quarter.Visible && hour.Visible);
  Advance(10 * 60 * 1000);
  Choose(m, AddQuarter);
  // 30 minutes less the 10 gone by leaves 20, and 15 more make 35; the hour then makes 95, shown
  // as 1:35:00.
  EXPECT_EQ(m.SecondsLeft(), 35 * 60);
  Choose(m, AddHour);
  EXPECT_EQ(m.SecondsLeft(), 95 * 60);
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake (1:35:00 left)");
  Choose(m, Cancel);
  EXPECT_FALSE(quarter.Visible);
  // A click from a menu opened before the end was cancelled extends nothing.
  Gui.Click(quarter);
  // The -1 for "no end" must not be taken as a time left and added to, which would start a timer
  // nobody chose.
  EXPECT_EQ(m.SecondsLeft(), -1);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
}

TEST_F(SessionTimerTest, ChangingModeKeepsTheTimerButOffCancelsIt) {
  TKiwoMain& m = StartIn(kmKeepPcAwake);
  Choose(m, Hours2);
  // The end belongs to the session rather than to one mode, so another mode takes over the two
  // hours untouched.
  Gui.Click(m.ModeItem(kmPowerSaver));
  EXPECT_TRUE(m.TimerActive());
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Power Saver (2:00:00 left)");
  Gui.Click(m.ModeItem(kmOff));
  EXPECT_FALSE(m.TimerActive());
  EXPECT_FALSE(m.TimerMenu().Enabled);
}

TEST_F(SessionTimerTest, RefusedOffAtExpiryStillEndsTheTimer) {
  TKiwoMain& m = StartIn(kmKeepPcAwake);
  Choose(m, Minutes30);
  // Set after the mode and timer are in place, so it is the release at expiry that Windows
  // refuses.
  Ops->FailExecState = true;
  Advance(30 * 60 * 1000);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  // The mode stays because the PC is still held, but the timer must end all the same, or later
  // ticks would find it expired again and repeat the balloons. The refusal is told first, then the
  // expiry.
  EXPECT_FALSE(m.TimerActive());
  ASSERT_EQ(Gui.Balloons.size(), 2u);
  EXPECT_EQ(Gui.Balloons[0].Text, GetString(skModeFailed));
  EXPECT_EQ(Gui.Balloons[1].Text, GetString(skTimerExpired));
}

TEST_F(SessionTimerTest, IconFolderPrefersAssetsWithTheOffIcon) {
  std::string assets = ExeDir + "Assets" + PathDelim;
  StageIcons(assets, /*withOff=*/false);
  TKiwoMain& m = Start();
  std::string tray = ExeDir + "assets" + PathDelim + "tray" + PathDelim;
  EXPECT_EQ(m.IconFolder(), tray) << "Assets lacks kiwo-off.ico";
  // Staged while the tray runs: IconFolder looks at the disk again when asked, so the answer
  // changes without a restart.
  StageIcons(assets);
  EXPECT_EQ(m.IconFolder(), assets);
  m.SetMode(kmKeepScreenOn, false);
  EXPECT_EQ(Gui.TrayIconPath, assets + "kiwo-display.ico");
}

TEST_F(SessionTimerTest, MissingOrDamagedIconsLeaveTheIconAsItWas) {
  TKiwoMain& m = Start();
  std::string tray = ExeDir + "assets" + PathDelim + "tray" + PathDelim;
  DeleteFileIfExists(tray + "kiwo-system.ico");
  // One icon is missing and one unreadable. Both must leave the last good icon in place while mode
  // and tip go on changing.
  WriteFileText(tray + "kiwo-saver.ico", "not an icon");
  m.SetMode(kmKeepPcAwake, false);
  EXPECT_EQ(IconName(), "kiwo-off.ico");
  m.SetMode(kmPowerSaver, false);
  EXPECT_EQ(IconName(), "kiwo-off.ico");
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Power Saver");
  m.SetMode(kmHighPerf, false);
  EXPECT_EQ(IconName(), "kiwo-perf.ico");
  EXPECT_EQ(Gui.LiveIcons, 1) << "each replaced icon handle is released";
}
TEST(TimerPresetsTest, DurationsAreReadAsTheFileSpellsThem) {
  // A bare number is minutes, and parts of one entry add up, so "1h 2h" is 180. "1h30m", "90" and
  // "1h 30" all come to 90 and are kept once. One bad entry, such as 25h or the empty one after a
  // last comma, refuses the whole list, as do nine entries; an empty text gives the defaults.
  struct TCase {
    const char* Text;
    std::optional<std::vector<int>> Minutes;
  } cases[] = {
      {"", std::vector<int>{30, 60, 120, 240, 480}},
      {"15m, 30m, 1h, 2h", std::vector<int>{15, 30, 60, 120}},
      {"1h30m, 90, 1h 30", std::vector<int>{90}},
      {"45M,3H", std::vector<int>{45, 180}},
      {"24h", std::vector<int>{1440}},
      {"25h", std::nullopt},
      {"0m", std::nullopt},
      {"15m,", std::nullopt},
      {"ten", std::nullopt},
      {"1h 2h", std::vector<int>{180}},
      {"1m,2m,3m,4m,5m,6m,7m,8m,9m", std::nullopt},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParseDurations(c.Text), c.Minutes) << c.Text;
}

TEST_F(SessionTimerTest, TheTimerMenuOffersTheDurationsTheSettingsList) {
  // The captions are compared in English, and CurrentLang is shared state that a reload can
  // change, as further down here.
  CurrentLang = lEn;
  WriteFileText(IniPath(), "[kiwo]\r\nTimerPresets=15m, 30m, 1h30m\r\n");
  TKiwoMain& m = Start();
  std::vector<std::string> captions;
  for (const TMenuItem* item : m.TimerMenu().Items()) captions.push_back(item->Caption);
  EXPECT_EQ(std::vector<std::string>(captions.begin(), captions.begin() + 4),
            (std::vector<std::string>{"15 min", "30 minutes", "1 h 30 min", "Until end of day"}));
  m.SetMode(kmKeepPcAwake, true);
  // Place 2 is the third listed duration, 1h30m, so 5400 seconds.
  Choose(m, 2);
  EXPECT_EQ(m.SecondsLeft(), 90 * 60);
  // A save with no list gives the described durations back, in the
  // language in force.
  WriteFileText(IniPath(), "[kiwo]\r\nLanguage=de\r\n");
  m.Options().Reload();
  EXPECT_EQ(m.TimerMenu().Items()[0]->Caption, "30 Minuten");
  EXPECT_EQ(m.TimerMenu().Items()[5]->Caption, "Bis Tagesende");
  // A list Kiwo cannot read is no list: the described durations.
  WriteFileText(IniPath(), "[kiwo]\r\nLanguage=de\r\nTimerPresets=2h, 25h\r\n");
  m.Options().Reload();
  // 2h alone could be read, but 25h spoils the list, so the first item is the default 30 minutes
  // and not two hours.
  EXPECT_EQ(m.TimerMenu().Items()[0]->Caption, "30 Minuten");
}
TEST_F(SessionTimerTest, TheReminderComesOnceBeforeTheEndAndItsClickGoesOnAsLongAgain) {
  WriteFileText(IniPath(), "[kiwo]\r\nRemindBeforeEnd=5\r\n");
  TKiwoMain& m = StartIn(kmKeepPcAwake);
  Choose(m, Minutes30);
  std::size_t before = Gui.Balloons.size();
  // Leaves 5:01, one second more than RemindBeforeEnd asks for; the next second reaches 5:00 and
  // brings the balloon.
  Advance(25 * 60 * 1000 - 1000);
  EXPECT_EQ(Gui.Balloons.size(), before);
  Advance(1000);
  ASSERT_EQ(Gui.Balloons.size(), before + 1);
  EXPECT_EQ(LastBalloon(), "The timer ends in 5 min \xE2\x80\x94 click here to keep going for the same time again.");
  Advance(60 * 1000);
  EXPECT_EQ(Gui.Balloons.size(), before + 1) << "once";
  Gui.ClickBalloon();
  // Four minutes were left: thirty more.
  EXPECT_EQ(m.SecondsLeft(), 34 * 60);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  // A second click on the same balloon adds nothing.
  Gui.ClickBalloon();
  EXPECT_EQ(m.SecondsLeft(), 34 * 60);
  // The end moved past the reminder again: it comes again.
  Advance(29 * 60 * 1000);
  // 34 minutes less 29 leaves 5 again. Moving the end later has to arm the reminder afresh, though
  // it was shown once for this timer.
  EXPECT_EQ(Gui.Balloons.size(), before + 2);
}

TEST_F(SessionTimerTest, NoReminderUnlessSetNorForATimerSetCloserThanIt) {
  // 45 minutes is longer than the 30 chosen, so the reminder's moment has passed before the timer
  // starts, and it is left out rather than shown at once.
  WriteFileText(IniPath(), "[kiwo]\r\nRemindBeforeEnd=45\r\n");
  TKiwoMain& m = StartIn(kmKeepPcAwake);
  std::size_t before = Gui.Balloons.size();
  Choose(m, Minutes30);
  Advance(29 * 60 * 1000);
  EXPECT_EQ(Gui.Balloons.size(), before);
  // Another balloon since: a click on it extends nothing.
  Gui.ClickBalloon();
  EXPECT_EQ(m.SecondsLeft(), 60);
}
TEST_F(SessionTimerTest, UntilAsksATimeAndEndsWhenTheClockNextShowsIt) {
  Gui.ClockPort.LocalNow = LocalTime(14, 20, 0);
  TKiwoMain& m = StartIn(kmKeepScreenOn);
  // Cancelled: nothing changes.
  Choose(m, Until);
  ASSERT_EQ(Gui.ClockTimeAsked.size(), 1u);
  EXPECT_EQ(Gui.ClockTimeAsked[0], "Kiwo|Keep the mode on until:|Cancel|960");
  EXPECT_FALSE(m.TimerActive());
  // The answer is in minutes since midnight: 18:30 is 1110, which from 14:20 is 4 hours 10
  // minutes, or 15000 seconds.
  Gui.ClockTimeAnswer = 18 * 60 + 30;
  Choose(m, Until);
  EXPECT_TRUE(m.TimerActive());
  EXPECT_EQ(m.SecondsLeft(), (4 * 60 + 10) * 60);
  // A time already past today is tomorrow's.
  Gui.ClockTimeAnswer = 9 * 60;
  Choose(m, Until);
  // 09:00 has gone by at 14:20, so the end is 18 hours 40 minutes on; it replaces the one set for
  // 18:30.
  EXPECT_EQ(m.SecondsLeft(), (18 * 60 + 40) * 60);
}

TEST_F(SessionTimerTest, UntilAnsweredAfterTheModeEndedSetsNothing) {
  TKiwoMain& m = StartIn(kmKeepPcAwake);
  Gui.ClockTimeAnswer = 20 * 60;
  // The mode ends while the box is open (a hotkey, another program).
  Gui.WhileModal = [&] { m.SetMode(kmOff, true); };
  Choose(m, Until);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_FALSE(m.TimerActive());
}
}  // namespace
