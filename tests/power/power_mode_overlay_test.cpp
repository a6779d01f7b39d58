// Power Saver and High Performance on machines without the published plans
// (Modern Standby laptops): the power mode of the Settings app stands in,
// and the user's own mode is kept as safely as the user's plan.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "power/UPowerWindows.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "support/FakePowerOps.h"
#include "support/TempDir.h"

namespace {
const TPowerGuid BalancedMode{};  // the all-zero power mode
const std::string UserModeOnMains = "{00000000-0000-0000-0000-000000000000};mains";

class PowerModeOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigPath = Tmp.File("kiwo.ini");
    Settings = std::make_unique<TKiwoSettings>();
    Ops = std::make_shared<TFakePowerOps>();
    Ops->OffersOverlays = true;
    Ops->MissingPlans = {PowerSaverPlan, HighPerformancePlan};
    Backend = CreatePowerBackend(*Settings, Ops);
  }
  void TearDown() override {
    Backend.reset();
    ConfigPath.clear();
  }
  int Writes(const TPowerGuid& Mode) const {
    return Ops->Count("PowerSetActiveOverlayScheme(" + PlanGuidToText(Mode) + ")");
  }

  TTempDir Tmp;
  std::unique_ptr<TKiwoSettings> Settings;
  std::shared_ptr<TFakePowerOps> Ops;
  IPowerBackendRef Backend;
};

// Which lever each kind of machine offers: the published plan wins where it
// exists, the power mode stands in where it does not, and with neither the
// mode is refused as before.
TEST_F(PowerModeOverlayTest, PlanFirstPowerModeSecond) {
  struct TCase {
    const char* Name;
    bool Plans, Overlays;
    bool Accepted;
    TPowerGuid PlanAfter, ModeAfter;
    const char* SavedPlan;
    const char* SavedMode;
  } cases[] = {
      {"plans only", true, false, true, PowerSaverPlan, BalancedMode, FakeUserPlanText, ""},
      {"both: the plan wins", true, true, true, PowerSaverPlan, BalancedMode, FakeUserPlanText, ""},
      {"power modes only", false, true, true, BalancedPlan, BestEfficiencyOverlay, "",
       "{00000000-0000-0000-0000-000000000000};mains"},
      {"neither", false, false, false, BalancedPlan, BalancedMode, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Settings->WriteSavedPlanGuid("");
    Settings->WriteRecords({});
    auto ops = std::make_shared<TFakePowerOps>();
    ops->OffersOverlays = c.Overlays;
    if (!c.Plans) ops->MissingPlans = {PowerSaverPlan, HighPerformancePlan};
    auto backend = CreatePowerBackend(*Settings, ops);
    EXPECT_EQ(backend->ApplyMode(kmPowerSaver), c.Accepted);
    EXPECT_EQ(ops->ActivePlan, c.PlanAfter);
    EXPECT_EQ(ops->ActualOverlay(), c.ModeAfter);
    EXPECT_EQ(Settings->ReadSavedPlanGuid(), c.SavedPlan);
    EXPECT_EQ(Settings->Current().Records().Overlay, c.SavedMode);
    EXPECT_EQ(backend->HeldMode(), c.Accepted ? kmPowerSaver : kmOff);
    EXPECT_TRUE(backend->ApplyMode(kmOff));
    EXPECT_EQ(ops->ActivePlan, BalancedPlan);
    EXPECT_EQ(ops->ActualOverlay(), BalancedMode) << "the user's mode is back";
    EXPECT_EQ(Settings->Current().Records().Overlay, "");
    if (!c.Overlays) {
      EXPECT_EQ(ops->Count("PowerSetActiveOverlayScheme"), 0) << "nothing changed on this machine";
    }
  }
}

TEST_F(PowerModeOverlayTest, ModeThatDoesNotReadBackIsRefusedAndNothingStaysOnRecord) {
  Ops->OverlayNotApplied = true;
  EXPECT_FALSE(Backend->ApplyMode(kmHighPerf));
  EXPECT_EQ(Backend->HeldMode(), kmOff);
  EXPECT_EQ(Settings->Current().Records().Overlay, "");
  EXPECT_EQ(Ops->ActualOverlay(), BalancedMode);
}

TEST_F(PowerModeOverlayTest, SwitchingBetweenPlanModesKeepsTheFirstRecord) {
  Ops->Overlay[0] = BestPerformanceOverlay;  // the user likes performance
  ASSERT_TRUE(Backend->ApplyMode(kmPowerSaver));
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  EXPECT_EQ(Backend->HeldMode(), kmHighPerf);
  // High Performance is the user's own mode: nothing of theirs to keep.
  EXPECT_EQ(Settings->Current().Records().Overlay, "");
  ASSERT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Ops->ActualOverlay(), BestPerformanceOverlay);
  EXPECT_EQ(Settings->Current().Records().Overlay, "");
}

// A crash right after the record was written and before (or after) the
// switch: the next start puts the user's mode back either way.
TEST_F(PowerModeOverlayTest, StartAfterACrashPutsTheUserModeBack) {
  for (bool switched : {false, true}) {
    SCOPED_TRACE(switched ? "switched" : "recorded only");
    Ops->Overlay[0] = switched ? BestEfficiencyOverlay : BalancedMode;
    WriteFileText(Settings->IniPath,
                  "[kiwo]\r\nCleanExit=0\r\nSavedOverlayGuid=" + UserModeOnMains + "\r\n");
    auto backend = CreatePowerBackend(*Settings, Ops);
    EXPECT_TRUE(backend->RecoverFromUncleanExit());
    EXPECT_EQ(Ops->ActualOverlay(), BalancedMode);
    EXPECT_EQ(Settings->Current().Records().Overlay, "");
  }
}

// Both records at once (a plan mode by plan on one machine, by power mode on
// the next start's machine): both go back.
TEST_F(PowerModeOverlayTest, SavedPlanAndSavedModeBothGoBack) {
  Ops->ActivePlan = HighPerformancePlan;
  Ops->MissingPlans.clear();
  Ops->Overlay[0] = BestPerformanceOverlay;
  WriteFileText(Settings->IniPath, "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" +
                                       std::string(FakeUserPlanText) +
                                       "\r\nSavedOverlayGuid=" + UserModeOnMains + "\r\n");
  EXPECT_TRUE(Backend->RecoverFromUncleanExit());
  EXPECT_EQ(Ops->ActivePlan, BalancedPlan);
  EXPECT_EQ(Ops->ActualOverlay(), BalancedMode);
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), "");
  EXPECT_EQ(Settings->Current().Records().Overlay, "");
}

TEST_F(PowerModeOverlayTest, RestoreThatCannotBeDoneIsKeptForLater) {
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  Ops->FailCall = Ops->FailableCalls + 3;  // the execution state, the read, then the write
  EXPECT_FALSE(Backend->ReleaseAll());
  EXPECT_EQ(Settings->Current().Records().Overlay, UserModeOnMains);
  EXPECT_TRUE(Backend->ReleaseAll());
  EXPECT_EQ(Ops->ActualOverlay(), BalancedMode);
  EXPECT_EQ(Settings->Current().Records().Overlay, "");
}

// Windows keeps one power mode for mains and one for battery, and sets the
// present source's only. Unplugged while High Performance holds the mains
// mode: the battery's mode is the user's, so the mode is no longer held;
// leaving never writes the battery's choice; the mains mode goes back once
// the PC is on mains again.
TEST_F(PowerModeOverlayTest, PowerSourceChangeNeverOverwritesTheOtherSourcesMode) {
  const TPowerGuid userBattery = BestEfficiencyOverlay;
  Ops->Overlay[1] = userBattery;
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  Ops->Source = TPowerSource::Battery;
  EXPECT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Backend->HeldMode(), kmOff);
  EXPECT_EQ(Ops->Overlay[1], userBattery);
  EXPECT_EQ(Writes(userBattery) + Writes(BalancedMode), 0) << "nothing written on battery";
  EXPECT_EQ(Settings->Current().Records().Overlay, UserModeOnMains) << "kept for mains";
  Ops->Source = TPowerSource::Mains;
  EXPECT_TRUE(Backend->ReleaseAll());
  EXPECT_EQ(Ops->Overlay[0], BalancedMode);
  EXPECT_EQ(Ops->Overlay[1], userBattery);
  EXPECT_EQ(Settings->Current().Records().Overlay, "");
}

TEST(OverlayRecordTextTest, SourceSuffixRoundTripsAndHandEditsAreJudged) {
  EXPECT_EQ(OverlayRecordToText({BestEfficiencyOverlay, TPowerSource::Battery}),
            "{961CC777-2547-4F9D-8174-7D86181B8A7A};battery");
  auto back = OverlayRecordFromText("{961cc777-2547-4f9d-8174-7d86181b8a7a};battery");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Overlay, BestEfficiencyOverlay);
  EXPECT_EQ(back->Source, TPowerSource::Battery);
  auto any = OverlayRecordFromText("{961cc777-2547-4f9d-8174-7d86181b8a7a}");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->Source, TPowerSource::Unknown);
  for (const char* bad : {"", "{961cc777-2547-4f9d-8174-7d86181b8a7a};ac", "x;mains",
                          "{961cc777-2547-4f9d-8174-7d86181b8a7a} mains"})
    EXPECT_FALSE(OverlayRecordFromText(bad)) << bad;
}
}  // namespace

namespace {
const TPowerGuid UserBatteryMode = {0x3af9b8d9, 0x7c97, 0x431d, {0xad, 0x78, 0x34, 0xa8, 0xbf, 0xea, 0x43, 0x9f}};

// A record this PC can never put back (no power modes at all, a battery
// the PC does not have, text that is no record) never blocks a mode, and
// goes at the next write.
TEST_F(PowerModeOverlayTest, RecordsThisPcCanNeverActOnAreDropped) {
  struct TCase {
    const char* Name;
    std::string Record;
    bool Overlays, Battery;
  } cases[] = {
      {"no power modes", UserModeOnMains, false, true},
      {"no battery", "{00000000-0000-0000-0000-000000000000};battery", true, false},
      {"no record", "{00000000-0000-0000-0000};mains", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileText(Settings->IniPath, "[kiwo]\r\nCleanExit=0\r\nSavedOverlayGuid=" + c.Record + "\r\n");
    auto ops = std::make_shared<TFakePowerOps>();
    ops->OffersOverlays = c.Overlays;
    ops->HasSystemBattery = c.Battery;
    auto backend = CreatePowerBackend(*Settings, ops);
    EXPECT_TRUE(backend->RecoverFromUncleanExit());
    EXPECT_FALSE(backend->HoldsRecords());
    EXPECT_EQ(Settings->Current().Records().Overlay, "");
    for (TKiwoMode mode : {kmKeepScreenOn, kmKeepPcAwake, kmPowerSaver, kmHighPerf})
      EXPECT_TRUE(backend->ApplyMode(mode)) << mode;
    EXPECT_TRUE(backend->ReleaseAll());
    EXPECT_FALSE(backend->HoldsRecords());
  }
}

// The forms a hand edit gives a record: each still goes back to its source.
TEST_F(PowerModeOverlayTest, EditedRecordsAreReadInEveryWrittenForm) {
  for (const char* text : {"{00000000-0000-0000-0000-000000000000};Mains,3AF9B8D9-7C97-431D-AD78-34A8BFEA439F;BATTERY",
                           " 3af9b8d9-7c97-431d-ad78-34a8bfea439f ; battery , 00000000-0000-0000-0000-000000000000"}) {
    SCOPED_TRACE(text);
    WriteFileText(Settings->IniPath, "[kiwo]\r\nCleanExit=0\r\nSavedOverlayGuid=" + std::string(text) + "\r\n");
    Ops->OffersSourceModes = true;
    Ops->Overlay[0] = BestEfficiencyOverlay;
    Ops->Overlay[1] = BestPerformanceOverlay;
    auto backend = CreatePowerBackend(*Settings, Ops);
    EXPECT_TRUE(backend->RecoverFromUncleanExit());
    EXPECT_EQ(Ops->Overlay[0], BalancedMode);
    EXPECT_EQ(Ops->Overlay[1], UserBatteryMode);
    EXPECT_EQ(Settings->Current().Records().Overlay, "");
  }
}

// A power mode may apply a moment after the call: read back over about half
// a second before it counts as refused.
TEST_F(PowerModeOverlayTest, AModeThatAppliesAMomentLaterCounts) {
  struct TCase {
    int ReadsBeforeItApplies;
    bool Accepted;
  } cases[] = {{0, true}, {3, true}, {4, true}, {5, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ReadsBeforeItApplies);
    Settings->WriteRecords({});
    auto ops = std::make_shared<TFakePowerOps>();
    ops->OffersOverlays = true;
    ops->MissingPlans = {PowerSaverPlan, HighPerformancePlan};
    ops->OverlayAppliesAfterReads = c.ReadsBeforeItApplies;
    auto backend = CreatePowerBackend(*Settings, ops);
    EXPECT_EQ(backend->ApplyMode(kmHighPerf), c.Accepted);
    EXPECT_EQ(ops->Count("Wait("), std::min(c.ReadsBeforeItApplies, 4));
    EXPECT_EQ(backend->HeldMode(), c.Accepted ? kmHighPerf : kmOff);
    EXPECT_EQ(ops->Overlay[0], c.Accepted ? BestPerformanceOverlay : BalancedMode);
  }
}

// Windows 11 sets either source's mode whatever the source in use: the
// mode Kiwo set on mains goes back from the battery at once, and nothing
// waits on record.
TEST_F(PowerModeOverlayTest, PerSourceSetterPutsTheOtherSourceBackAtOnce) {
  Ops->OffersSourceModes = true;
  Ops->Overlay[1] = UserBatteryMode;
  ASSERT_TRUE(Backend->ApplyMode(kmPowerSaver));
  Ops->Source = TPowerSource::Battery;
  Backend->FollowChanges();
  EXPECT_EQ(Backend->HeldMode(), kmPowerSaver) << "the mode follows the PC to the battery";
  EXPECT_EQ(Ops->Overlay[1], BestEfficiencyOverlay);
  EXPECT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Ops->Overlay[0], BalancedMode);
  EXPECT_EQ(Ops->Overlay[1], UserBatteryMode);
  EXPECT_EQ(Ops->Count("PowerSetUserConfiguredACPowerMode"), 1);
  EXPECT_FALSE(Backend->HoldsRecords());
  EXPECT_EQ(Settings->Current().Records().Overlay, "");
}

// The user picks another power mode over Kiwo's: theirs stands, Kiwo's mode
// ends, and nothing is written over it, then or at Off.
TEST_F(PowerModeOverlayTest, TheUsersNewerModeStands) {
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  Ops->UserPicksMode(UserBatteryMode);
  Backend->FollowChanges();
  EXPECT_EQ(Backend->HeldMode(), kmOff);
  EXPECT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Ops->Overlay[0], UserBatteryMode);
  EXPECT_EQ(Writes(BalancedMode), 0);
  EXPECT_FALSE(Backend->HoldsRecords());
}
}  // namespace
