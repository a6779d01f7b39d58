/*
 * Drives the tray form through mode changes made by SetMode, menu clicks and hotkeys, then checks
 * what reached the power calls and what the user sees. Ops is the fake power side: it records
 * calls and can be told to refuse them. Gui is the fake desktop that keeps balloons, tip, icon
 * loads and timer state. A test calls Start first, then arms a refusal where it needs one and
 * compares the mode with its menu mark, icon or balloon.
 */
#include "tray/KiwoFixture.h"

#include "power/UPowerWindows.h"

namespace {
using ModeSwitchingTest = KiwoFixture;

TEST_F(ModeSwitchingTest, SameModeMakesNoCallNoRefreshNoBalloon) {
  TKiwoMain& m = Start();
  int loads = Gui.IconLoads;
  // A mode already in force counts as success: the result is true though no power call is made.
  EXPECT_TRUE(m.SetMode(kmOff, false));
  EXPECT_TRUE(Ops->Calls.empty());
  EXPECT_EQ(Gui.IconLoads, loads);
  EXPECT_TRUE(Gui.Balloons.empty());
}

TEST_F(ModeSwitchingTest, RefusedPlanFallsBackToOffAndCancelsTheTimer) {
  TKiwoMain& m = Start();
  Ops->MissingPlans = {HighPerformancePlan};
  ASSERT_TRUE(m.SetMode(kmKeepPcAwake, false));
  // The Timer items are disabled while the mode is Off, so an awake mode has to be on before this
  // click can start a countdown.
  Gui.Click(ItemCalled("2 hours"));
  ASSERT_TRUE(m.TimerActive());
  // A refused plan does not bring back Keep PC Awake: the mode ends at Off, and the countdown goes
  // with it.
  EXPECT_FALSE(m.SetMode(kmHighPerf, false));
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_FALSE(m.TimerActive());
  EXPECT_FALSE(m.CancelItem().Enabled);
  EXPECT_FALSE(m.TimerMenu().Enabled);
  EXPECT_FALSE(Gui.TimerRunning());
  EXPECT_TRUE(m.ModeItem(kmOff).Checked());
  ASSERT_EQ(Gui.Balloons.size(), 1u);
  EXPECT_EQ(Gui.Balloons[0],
            (THeadlessBackend::TBalloon{"Kiwo", GetString(skPlanUnavailable)}));
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Off");
}

// Both refusals from Power Saver: the tray keeps Power Saver only while its
// plan is still in force. When the plan went back before Keep Screen On was
// refused, the PC holds nothing and the tray says Off.
TEST_F(ModeSwitchingTest, RefusedFallbackShowsWhatIsStillInForce) {
  struct TCase {
    const char* Name;
    bool PlanComesBack;
    TKiwoMode Shown;
  } cases[] = {{"plan restored, then refused", true, kmOff},
               {"plan could not be restored", false, kmPowerSaver}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKiwoMain& m = Start();
    ASSERT_TRUE(m.SetMode(kmPowerSaver, false));
    // Armed only after Power Saver is on, so the refusal hits the switch to Keep Screen On and not
    // the setup.
    Ops->FailExecState = true;
    if (!c.PlanComesBack) Ops->RefusedPlans = {*PlanGuidFromText(FakeUserPlanText)};
    Gui.Click(m.ModeItem(kmKeepScreenOn));
    EXPECT_EQ(m.Mode(), c.Shown);
    EXPECT_EQ(m.TimerMenu().Enabled, c.Shown != kmOff);
    EXPECT_TRUE(m.ModeItem(c.Shown).Checked());
    EXPECT_FALSE(m.ModeItem(kmKeepScreenOn).Checked());
    EXPECT_EQ(IconName(), ExpectedIcon[c.Shown]);
    EXPECT_EQ(LastBalloon(), GetString(skModeFailed));
    Stop();
    Gui.Balloons.clear();
    // A fresh fake for the next row, or FailExecState would still be set when that row starts.
    Ops = std::make_shared<TFakePowerOps>();
  }
}

TEST_F(ModeSwitchingTest, MenuSuccessShowsNoBalloonAndMovesMarkIconTip) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmKeepScreenOn));
  EXPECT_EQ(m.Mode(), kmKeepScreenOn);
  EXPECT_TRUE(Gui.Balloons.empty());
  EXPECT_TRUE(m.ModeItem(kmKeepScreenOn).Checked());
  EXPECT_FALSE(m.ModeItem(kmOff).Checked());
  EXPECT_EQ(IconName(), "kiwo-display.ico");
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep Screen On");
  // ES_CONTINUOUS, ES_SYSTEM_REQUIRED and ES_DISPLAY_REQUIRED together; Keep PC Awake leaves out
  // the display bit and gives 0x80000001.
  EXPECT_EQ(Ops->LastExecFlags, 0x80000003u);
}

TEST_F(ModeSwitchingTest, ModeHotkeysToggleAndSwitchDirectly) {
  TKiwoMain& m = Start();
  Gui.DeliverHotkey(m, 3);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  EXPECT_EQ(LastBalloon(), "Keep PC Awake");
  Gui.DeliverHotkey(m, 3);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(LastBalloon(), "Off");
  Gui.DeliverHotkey(m, 2);
  Gui.DeliverHotkey(m, 1);
  EXPECT_EQ(m.Mode(), kmPowerSaver);
  Gui.DeliverHotkey(m, 4);
  EXPECT_EQ(m.Mode(), kmHighPerf);
  EXPECT_EQ(IconName(), "kiwo-perf.ico");
  // Five hotkeys, five balloons: going straight from one mode to another announces no Off in
  // between.
  EXPECT_EQ(Gui.Balloons.size(), 5u);
}

TEST_F(ModeSwitchingTest, HotkeyIdIsTheLow32BitsAndOthersAreIgnored) {
  TKiwoMain& m = Start();
  // 0x100000000 has low 32 bits of 0, which is no hotkey's id, while 0x700000003 below is cut to 3
  // and switches to Keep PC Awake.
  for (std::int64_t id : {0LL, 7LL, -1LL, 0x100000000LL}) Gui.DeliverHotkey(m, id);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_TRUE(Gui.Balloons.empty());
  Gui.DeliverHotkey(m, 0x700000003LL);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
}

TEST_F(ModeSwitchingTest, RefusedModeHotkeyShowsOnlyTheFailureBalloon) {
  TKiwoMain& m = Start();
  Ops->FailGetScheme = true;
  Gui.DeliverHotkey(m, 1);
  EXPECT_EQ(m.Mode(), kmOff);
  ASSERT_EQ(Gui.Balloons.size(), 1u);
  EXPECT_EQ(LastBalloon(), GetString(skPlanUnavailable));
}

TEST_F(ModeSwitchingTest, CycleWalksTheModesInOrder) {
  TKiwoMain& m = Start();
  const struct {
    TKiwoMode Mode;
    const char* Balloon;
  } expected[] = {{kmKeepScreenOn, "Keep Screen On"}, {kmKeepPcAwake, "Keep PC Awake"},
                  {kmPowerSaver, "Power Saver"},     {kmHighPerf, "High Performance"},
                  {kmOff, "Off"}};
  for (const auto& step : expected) {
    Gui.DeliverHotkey(m, 5);
    EXPECT_EQ(m.Mode(), step.Mode);
    EXPECT_EQ(LastBalloon(), step.Balloon);
  }
  // Id 6 cycles as id 5 does, and from Off the walk begins again at Keep Screen On.
  Gui.DeliverHotkey(m, 6);
  EXPECT_EQ(m.Mode(), kmKeepScreenOn);
}

TEST_F(ModeSwitchingTest, CycleWhenOnlyOffIsAcceptedTriesFourTimesQuietly) {
  TKiwoMain& m = Start();
  Ops->RefusedExecFlags = {0x80000003u, 0x80000001u};
  Ops->FailGetScheme = true;
  Gui.DeliverHotkey(m, 5);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Ops->Count("SetThreadExecutionState(0x80000003)"), 1);
  EXPECT_EQ(Ops->Count("SetThreadExecutionState(0x80000001)"), 1);
  // Power Saver and High Performance each ask for the active plan once and fail there. With the
  // two refused execution states above, that makes four tries.
  EXPECT_EQ(Ops->Count("PowerGetActiveScheme"), 2);
  ASSERT_EQ(Gui.Balloons.size(), 1u);
  EXPECT_EQ(LastBalloon(), "Off");
}

TEST_F(ModeSwitchingTest, CycleGoesOnFromTheRefusedModeNotFromOff) {
  TKiwoMain& m = Start();
  ASSERT_TRUE(m.SetMode(kmKeepPcAwake, false));
  Ops->FailGetScheme = true;  // Power Saver and High Performance refused
  Ops->Calls.clear();
  // Starting again from Off after the refusal would try Keep Screen On next, which nothing refuses
  // here, and the mode would not end at Off.
  Gui.DeliverHotkey(m, 6);
  EXPECT_EQ(m.Mode(), kmOff);
  // Saver (refused, falls back to Off), High Performance (refused), then Off
  // is in force already and the walk stops there.
  EXPECT_EQ(Ops->Count("PowerGetActiveScheme"), 2);
  ASSERT_EQ(Gui.Balloons.size(), 1u);
  EXPECT_EQ(LastBalloon(), "Off");
}
TEST_F(ModeSwitchingTest, TheIconFollowsTheTaskbarsThemeAndHearsItsChange) {
  // The glyphs as shipped: one for a dark taskbar, one for a light one.
  std::string tray = ExeDir + "assets" + PathDelim + "tray" + PathDelim;
  for (const char* name : IconFileNames) {
    std::string stem = std::string(name).substr(0, std::string(name).size() - 4);
    // "kiwo-display.ico" loses its last four characters and becomes "kiwo-display-dark.ico" and
    // "kiwo-display-light.ico". The length 4 is needed because the bytes start with a NUL, which
    // would otherwise end the string at once.
    for (const char* theme : {"-dark.ico", "-light.ico"}) WriteFileText(tray + stem + theme, std::string("\0\0\1\0", 4) + stem + theme);
  }
  TKiwoMain& m = Start();
  EXPECT_EQ(IconName(), "kiwo-off-dark.ico");
  Gui.Click(m.ModeItem(kmKeepPcAwake));
  EXPECT_EQ(IconName(), "kiwo-system-dark.ico");
  int loads = Gui.IconLoads;
  // Windows' theme switched to light: heard, the glyph follows.
  Gui.Light = true;
  static_cast<TForm&>(m).ThemeChanged();
  EXPECT_EQ(IconName(), "kiwo-system-light.ico");
  // One load for the theme change: the glyph of the mode in force is replaced, and the mode stays.
  EXPECT_EQ(Gui.IconLoads, loads + 1);
  Gui.Click(m.ModeItem(kmOff));
  EXPECT_EQ(IconName(), "kiwo-off-light.ico");
  EXPECT_EQ(Gui.LiveIcons, 1) << "each replaced icon handle is released";
}
}  // namespace
