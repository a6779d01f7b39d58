// The two opt-in settings: the screen may sleep behind the lock screen, and
// keep-awake stops on a low battery. A user who sets neither gets what Kiwo
// always did.
#include "tray/KiwoFixture.h"

#include "power/UPowerWindows.h"

namespace {
class LockAndBatteryTest : public KiwoFixture {
 protected:
  TKiwoMain& StartWith(const std::string& Lines) {
    WriteFileText(IniPath(), "[kiwo]\r\n" + Lines);
    return Start();
  }
  std::uint32_t Flags() const { return Ops->LastExecFlags; }
};

TEST_F(LockAndBatteryTest, SettingValuesOutsideTheirRangeAreUnset) {
  struct TCase {
    const char* Value;
    bool ScreenOff;
    int Battery;
  } cases[] = {{"1", true, 1},        {" 1 ", true, 1},   {"20", false, 20}, {"99", false, 99},
               {"yes", false, 0},     {"0", false, 0},    {"100", false, 0}, {"abc", false, 0},
               {"-5", false, 0},      {"1.5", false, 0},  {"", false, 0},    {"007", false, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    WriteFileText(IniPath(), std::string("[kiwo]\r\nScreenOffWhenLocked=") + c.Value +
                                 "\r\nStopBelowBattery=" + c.Value + "\r\n");
    TKiwoSettings settings;
    EXPECT_EQ(settings.Current().Flag("ScreenOffWhenLocked"), c.ScreenOff);
    EXPECT_EQ(settings.Current().Percent("StopBelowBattery"), c.Battery);
  }
  WriteFileText(IniPath(), "[kiwo]\r\n");
  TKiwoSettings absent;
  EXPECT_FALSE(absent.Current().Flag("ScreenOffWhenLocked"));
  EXPECT_EQ(absent.Current().Percent("StopBelowBattery"), 0);
}

// Locked and unlocked in each mode: only Keep Screen On changes what it
// holds (the display goes, the system and the request stay), and the icon
// and tip never change.
TEST_F(LockAndBatteryTest, LockLetsOnlyTheDisplayOfKeepScreenOnSleep) {
  struct TCase {
    TKiwoMode Mode;
    std::uint32_t Locked, Unlocked;
  } cases[] = {{kmOff, 0, 0},
               {kmKeepScreenOn, 0x80000001u, 0x80000003u},
               {kmKeepPcAwake, 0x80000001u, 0x80000001u},
               {kmPowerSaver, 0x80000000u, 0x80000000u}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(GetString(ModeCaptionKeys[c.Mode]));
    Ops = std::make_shared<TFakePowerOps>();
    TKiwoMain& m = StartWith("ScreenOffWhenLocked=1\r\n");
    ASSERT_TRUE(Gui.WatchingLock);
    Gui.Click(m.ModeItem(c.Mode));
    std::string tip = Gui.TrayTip;
    bool request = Ops->RequestActive;
    Gui.SetSessionLocked(m, true);
    EXPECT_EQ(Flags(), c.Locked);
    EXPECT_EQ(Ops->RequestActive, request);
    EXPECT_EQ(m.Mode(), c.Mode);
    EXPECT_EQ(Gui.TrayTip, tip);
    EXPECT_EQ(IconName(), ExpectedIcon[c.Mode]);
    Gui.SetSessionLocked(m, false);
    EXPECT_EQ(Flags(), c.Unlocked);
    EXPECT_EQ(m.Mode(), c.Mode);
    Stop();
    EXPECT_FALSE(Gui.WatchingLock) << "unregistered at the end";
  }
}

TEST_F(LockAndBatteryTest, WithoutTheSettingALockChangesNothing) {
  TKiwoMain& m = Start();
  EXPECT_FALSE(Gui.WatchingLock);
  EXPECT_FALSE(Gui.WatchingPower);
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  Gui.SetSessionLocked(m, true);
  EXPECT_EQ(Flags(), 0x80000003u);
}

TEST_F(LockAndBatteryTest, ModeChosenWhileLockedHoldsWhatTheLockAllows) {
  TKiwoMain& m = StartWith("ScreenOffWhenLocked=1\r\n");
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  Gui.SetSessionLocked(m, true);
  Gui.DeliverHotkey(m, 3);  // Keep PC Awake while locked
  EXPECT_EQ(Flags(), 0x80000001u);
  Gui.SetSessionLocked(m, false);
  EXPECT_EQ(Flags(), 0x80000001u) << "the unlock does not bring back a display request";
  Gui.SetSessionLocked(m, true);
  Gui.DeliverHotkey(m, 2);  // Keep Screen On while locked
  EXPECT_EQ(m.Mode(), kmKeepScreenOn);
  EXPECT_EQ(Flags(), 0x80000001u);
  Gui.SetSessionLocked(m, false);
  EXPECT_EQ(Flags(), 0x80000003u);
}

// At logon the terminal services may not answer yet: the registration is
// tried again on the one-second tick until it holds, and the tick then stops.
TEST_F(LockAndBatteryTest, RegistrationThatFailsIsTriedAgainOnTheTick) {
  Gui.LockWatchFailures = 2;
  TKiwoMain& m = StartWith("ScreenOffWhenLocked=1\r\n");
  EXPECT_EQ(Gui.LockWatchAttempts, 1);
  EXPECT_TRUE(Gui.TimerRunning());
  Gui.FireTimer(m);
  EXPECT_EQ(Gui.LockWatchAttempts, 2);
  EXPECT_FALSE(Gui.WatchingLock);
  Gui.FireTimer(m);
  EXPECT_EQ(Gui.LockWatchAttempts, 3);
  EXPECT_TRUE(Gui.WatchingLock);
  EXPECT_FALSE(Gui.TimerRunning()) << "no session timer, nothing left to retry";
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  Gui.SetSessionLocked(m, true);
  EXPECT_EQ(Flags(), 0x80000001u);
}

// A registration Windows keeps refusing is asked again less often each
// time, 1 s, 2 s, 4 s ... at most a minute, and at each second again while a
// timer needs them; once it holds the tick stops.
TEST_F(LockAndBatteryTest, ARetryWithNoEndBacksOffToAMinute) {
  Gui.LockWatchFailures = 100;
  TKiwoMain& m = StartWith("ScreenOffWhenLocked=1\r\n");
  std::vector<unsigned> intervals;
  for (int i = 0; i < 8; ++i) {
    intervals.push_back(m.Ticker().Interval());
    Gui.FireTimer(m);
  }
  EXPECT_EQ(intervals, (std::vector<unsigned>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
  EXPECT_EQ(Gui.LockWatchAttempts, 9);
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  Gui.Click(*m.TimerMenu().Items()[0]);  // 30 minutes
  EXPECT_EQ(m.Ticker().Interval(), 1000u) << "the timer's countdown";
  Gui.LockWatchFailures = 0;
  Gui.FireTimer(m);
  EXPECT_TRUE(Gui.WatchingLock);
  Gui.Click(m.CancelItem());
  EXPECT_FALSE(Gui.TimerRunning());
}

// The charge falls through the threshold: on battery a keep-awake mode turns
// Off with a balloon that says why; on mains, with an unknown charge, or in
// a plan mode, nothing happens.
TEST_F(LockAndBatteryTest, LowBatteryEndsKeepAwakeOnlyOnBattery) {
  struct TCase {
    const char* Name;
    TKiwoMode Mode;
    TPowerSource Source;
    int Percent;
    bool Stops;
  } cases[] = {{"on battery, below", kmKeepPcAwake, TPowerSource::Battery, 14, true},
               {"screen on, below", kmKeepScreenOn, TPowerSource::Battery, 3, true},
               {"at the threshold", kmKeepPcAwake, TPowerSource::Battery, 15, false},
               {"on mains", kmKeepPcAwake, TPowerSource::Mains, 5, false},
               {"unknown charge", kmKeepPcAwake, TPowerSource::Battery, -1, false},
               {"plan mode", kmPowerSaver, TPowerSource::Battery, 5, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ops = std::make_shared<TFakePowerOps>();
    Ops->Battery = 80;
    Ops->Source = TPowerSource::Battery;
    TKiwoMain& m = StartWith("StopBelowBattery=15\r\n");
    EXPECT_TRUE(Gui.WatchingPower);
    Gui.Click(m.ModeItem(c.Mode));
    Ops->Source = c.Source;
    Ops->Battery = c.Percent;
    Gui.ChangePowerStatus(m);
    EXPECT_EQ(m.Mode(), c.Stops ? kmOff : c.Mode);
    EXPECT_EQ(LastBalloon(), c.Stops ? GetString(skBatteryLow) : "");
    if (c.Stops) {
      EXPECT_EQ(Flags() & ES_SYSTEM_REQUIRED_FLAG, 0u);
      EXPECT_FALSE(Ops->RequestActive);
    }
    Stop();
    Gui.Balloons.clear();
  }
}

TEST_F(LockAndBatteryTest, KeepAwakeIsRefusedWhileTheBatteryIsLow) {
  Ops->Source = TPowerSource::Battery;
  Ops->Battery = 10;
  TKiwoMain& m = StartWith("StopBelowBattery=20\r\n");
  Gui.DeliverHotkey(m, 3);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Ops->Count("SetThreadExecutionState"), 0);
  ASSERT_EQ(Gui.Balloons.size(), 1u);
  EXPECT_EQ(LastBalloon(), "Battery low \xE2\x80\x94 mode turned off.");
  Gui.DeliverHotkey(m, 1);  // a plan mode is not affected
  EXPECT_EQ(m.Mode(), kmPowerSaver);
}

TEST_F(LockAndBatteryTest, TheBalloonSpeaksTheUsersLanguage) {
  Ops->Source = TPowerSource::Battery;
  Ops->Battery = 50;
  TKiwoMain& m = StartWith("language=de\r\nStopBelowBattery=60\r\n");
  Gui.DeliverHotkey(m, 2);
  EXPECT_EQ(LastBalloon(), "Akku schwach \xE2\x80\x94 Modus ausgeschaltet.");
}
}  // namespace
