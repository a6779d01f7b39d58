// Keep awake with the lid closed: the lid-close action of the active plan does
// nothing while an awake mode holds, on record before it changes, and goes
// back only where it is still Kiwo's "do nothing".
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "power/UPowerWindows.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "support/FakePowerOps.h"
#include "support/TempDir.h"

namespace {
using TLid = std::array<std::uint32_t, 2>;
constexpr std::uint32_t Sleep = 1, Hibernate = 2, ShutDown = 3;

class LidActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigPath = Tmp.File("kiwo.ini");
    Settings = std::make_unique<TKiwoSettings>();
    Ops = std::make_shared<TFakePowerOps>();
    // The user's plan: sleep on mains, shut down on battery, in force.
    Ops->StoredLid(BalancedPlan) = {Sleep, ShutDown};
    Ops->PowerSetActiveScheme(&BalancedPlan);
    Ops->Calls.clear();
    Backend = CreatePowerBackend(*Settings, Ops);
    Backend->RecoverFromUncleanExit();
    Settings->WriteCleanExit(false);
  }
  void TearDown() override {
    Backend.reset();
    ConfigPath.clear();
  }
  // Kiwo is killed: the next start finds what this one left.
  void KillAndStartAgain() {
    Backend = CreatePowerBackend(*Settings, Ops);
    Backend->RecoverFromUncleanExit();
  }
  std::string Record() { return Settings->Current().Records().Lid; }
  const std::string UsersRecord = std::string(FakeUserPlanText) + ";ac=1;dc=3";

  TTempDir Tmp;
  std::unique_ptr<TKiwoSettings> Settings;
  std::shared_ptr<TFakePowerOps> Ops;
  IPowerBackendRef Backend;
};

TEST(LidRecordTextTest, ReadsWhatKiwoWritesAndNothingElse) {
  TLidActionRecord both{PowerSaverPlan, {1u, 3u}};
  EXPECT_EQ(LidRecordToText(both), "{A1841308-3541-4FAB-BC81-F71556F20B4A};ac=1;dc=3");
  TLidActionRecord dcOnly{PowerSaverPlan, {std::nullopt, 2u}};
  std::optional<TLidActionRecord> back = LidRecordFromText(LidRecordToText(dcOnly));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Plan, PowerSaverPlan);
  EXPECT_FALSE(back->User[0]);
  EXPECT_EQ(back->User[1], 2u);
  back = LidRecordFromText("a1841308-3541-4fab-bc81-f71556f20b4a ; AC = 1");
  ASSERT_TRUE(back) << "the forms a hand edit leaves";
  EXPECT_EQ(back->User[0], 1u);
  for (const char* bad : {"", "{A1841308-3541-4FAB-BC81-F71556F20B4A}", "{A1841308-3541-4FAB-BC81-F71556F20B4A};ac=x",
                          "{A1841308-3541-4FAB-BC81-F71556F20B4A};lid=1", "nonsense;ac=1",
                          "{A1841308-3541-4FAB-BC81-F71556F20B4A};ac=", "{A1841308-3541-4FAB-BC81-F71556F20B4A};ac=-1"})
    EXPECT_FALSE(LidRecordFromText(bad)) << bad;
}

TEST_F(LidActionTest, AnAwakeModeRecordsFirstThenMakesTheLidDoNothing) {
  Backend->SetLidClosedStaysAwake(true);
  ASSERT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_FALSE(Backend->LidRefused());
  EXPECT_EQ(Record(), UsersRecord);
  EXPECT_EQ(Ops->StoredLid(BalancedPlan), (TLid{0, 0}));
  EXPECT_EQ(Ops->LidInForce, (TLid{0, 0})) << "applied by making the plan active again";
  EXPECT_TRUE(Backend->HoldsRecords());
  // Keep Screen On from Keep PC Awake keeps it; Off puts it back.
  ASSERT_TRUE(Backend->ApplyMode(kmKeepScreenOn));
  EXPECT_EQ(Ops->LidInForce, (TLid{0, 0}));
  ASSERT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Ops->LidInForce, (TLid{Sleep, ShutDown}));
  EXPECT_EQ(Ops->StoredLid(BalancedPlan), (TLid{Sleep, ShutDown}));
  EXPECT_EQ(Record(), "");
  EXPECT_FALSE(Backend->HoldsRecords());
}

TEST_F(LidActionTest, AFileThatCannotBeWrittenChangesNoLid) {
  Backend->SetLidClosedStaysAwake(true);
  FileFaults().FailAllWrites = true;
  EXPECT_THROW(Backend->ApplyMode(kmKeepPcAwake), EKiwoFileError);
  FileFaults() = TFileFaults();
  EXPECT_EQ(Ops->Count("PowerWrite"), 0) << "no change without its record";
  EXPECT_EQ(Ops->LidInForce, (TLid{Sleep, ShutDown}));
}

TEST_F(LidActionTest, OnlyWhatKiwoSetGoesBack) {
  struct TCase {
    const char* Name;
    std::function<void(TFakePowerOps&)> Meanwhile;
    TLid After;
  } cases[] = {
      {"nobody touched it", [](TFakePowerOps&) {}, {Sleep, ShutDown}},
      {"the user chose hibernate on mains", [](TFakePowerOps& o) { o.UserSetsLid(TPowerSource::Mains, Hibernate); },
       {Hibernate, ShutDown}},
      {"the user chose both", [](TFakePowerOps& o) {
         o.UserSetsLid(TPowerSource::Mains, Hibernate);
         o.UserSetsLid(TPowerSource::Battery, Sleep);
       }, {Hibernate, Sleep}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Backend->SetLidClosedStaysAwake(true);
    ASSERT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
    c.Meanwhile(*Ops);
    Backend->ApplyMode(kmOff);
    EXPECT_EQ(Ops->LidInForce, c.After);
    EXPECT_EQ(Record(), "");
    Ops->StoredLid(BalancedPlan) = {Sleep, ShutDown};
    Ops->LidInForce = {Sleep, ShutDown};
  }
}

// Killed while the lid did nothing: the next start puts it back, whatever
// CleanExit says; a value the user chose meanwhile stays.
TEST_F(LidActionTest, AKillIsRepairedAtTheNextStart) {
  for (bool cleanExitSaysSo : {false, true}) {
    SCOPED_TRACE(cleanExitSaysSo ? "CleanExit=1" : "CleanExit=0");
    Backend->SetLidClosedStaysAwake(true);
    ASSERT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
    Ops->ProcessEnds();
    Settings->WriteCleanExit(cleanExitSaysSo);
    Ops->UserSetsLid(TPowerSource::Battery, Hibernate);
    KillAndStartAgain();
    EXPECT_EQ(Ops->LidInForce, (TLid{Sleep, Hibernate}));
    EXPECT_EQ(Record(), "");
    Ops->StoredLid(BalancedPlan) = {Sleep, ShutDown};
    Ops->PowerSetActiveScheme(&BalancedPlan);
  }
}

// A record this PC cannot act on never blocks anything: its plan is gone,
// or it does not parse.
TEST_F(LidActionTest, ARecordThisPcCannotActOnIsDropped) {
  const TPowerGuid gone = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
  Ops->MissingPlans = {gone};
  for (std::string record : {PlanGuidToText(gone) + ";ac=1;dc=1", std::string("{not a plan};ac=1")}) {
    SCOPED_TRACE(record);
    Settings->WriteRecords({"", "", "", "", record});
    KillAndStartAgain();
    EXPECT_EQ(Record(), "");
    EXPECT_FALSE(Backend->HoldsRecords());
    Backend->SetLidClosedStaysAwake(true);
    EXPECT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
    EXPECT_EQ(Ops->LidInForce, (TLid{0, 0}));
    Backend->ApplyMode(kmOff);
  }
}

TEST_F(LidActionTest, RefusalsLeaveTheLidAsItWas) {
  for (const TLidRefusal& c : LidRefusals) {
    SCOPED_TRACE(c.Name);
    Ops = std::make_shared<TFakePowerOps>();
    c.Apply(*Ops);
    Backend = CreatePowerBackend(*Settings, Ops);
    Backend->RecoverFromUncleanExit();
    Backend->SetLidClosedStaysAwake(true);
    EXPECT_TRUE(Backend->ApplyMode(kmKeepPcAwake)) << "the mode stays on";
    EXPECT_TRUE(Backend->LidRefused());
    EXPECT_EQ(Backend->HeldMode(), kmKeepPcAwake);
    EXPECT_EQ(Ops->LidInForce, (TLid{1, 1}));
    EXPECT_EQ(Record(), "");
  }
}

// A lid that already does nothing is nothing of Kiwo's; a half-done change
// (mains written, battery refused) is undone.
TEST_F(LidActionTest, NothingToChangeAndAHalfDoneChange) {
  Ops->StoredLid(BalancedPlan) = {0, 0};
  Ops->PowerSetActiveScheme(&BalancedPlan);
  Backend->SetLidClosedStaysAwake(true);
  ASSERT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_FALSE(Backend->LidRefused());
  EXPECT_EQ(Ops->Count("PowerWrite"), 0);
  EXPECT_EQ(Record(), "");
  Backend->ApplyMode(kmOff);

  Ops->StoredLid(BalancedPlan) = {Sleep, ShutDown};
  Ops->PowerSetActiveScheme(&BalancedPlan);
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    Ops->FailableCalls = 0;
    Ops->FailCall = n;
    Backend->ApplyMode(kmKeepPcAwake);
    int reached = Ops->FailableCalls;
    Ops->FailCall = 0;
    Backend->ApplyMode(kmOff);
    EXPECT_EQ(Ops->LidInForce, (TLid{Sleep, ShutDown}));
    EXPECT_EQ(Ops->StoredLid(BalancedPlan), (TLid{Sleep, ShutDown}));
    EXPECT_EQ(Record(), "");
    if (n > reached) break;
  }
}

// Plan modes leave the lid as the user set it; the option switched while
// an awake mode holds applies at once.
TEST_F(LidActionTest, PlanModesAndTheSwitchItself) {
  ASSERT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Ops->LidInForce, (TLid{Sleep, ShutDown}));
  EXPECT_TRUE(Backend->SetLidClosedStaysAwake(true));
  EXPECT_EQ(Ops->LidInForce, (TLid{0, 0}));
  ASSERT_TRUE(Backend->ApplyMode(kmPowerSaver));
  EXPECT_EQ(Ops->StoredLid(BalancedPlan), (TLid{Sleep, ShutDown}));
  EXPECT_EQ(Ops->Count("PowerWriteACValueIndex(" + PlanGuidToText(PowerSaverPlan)), 0);
  EXPECT_EQ(Ops->LidInForce, Ops->StoredLid(PowerSaverPlan));
  ASSERT_TRUE(Backend->ApplyMode(kmKeepScreenOn));
  EXPECT_EQ(Ops->LidInForce, (TLid{0, 0}));
  EXPECT_TRUE(Backend->SetLidClosedStaysAwake(false));
  EXPECT_EQ(Ops->LidInForce, (TLid{Sleep, ShutDown}));
  EXPECT_EQ(Record(), "");
}

// The user makes another plan active while the lid does nothing: the old
// plan gets its action back, and the new plan's lid does nothing.
TEST_F(LidActionTest, TheLidFollowsAPlanTheUserMakesActive) {
  Backend->SetLidClosedStaysAwake(true);
  ASSERT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  Ops->UserPicksPlan(PowerSaverPlan);
  Ops->LidInForce = Ops->StoredLid(PowerSaverPlan);
  Backend->FollowChanges();
  EXPECT_EQ(Ops->StoredLid(BalancedPlan), (TLid{Sleep, ShutDown}));
  EXPECT_EQ(Ops->LidInForce, (TLid{0, 0}));
  EXPECT_EQ(Record(), PlanGuidToText(PowerSaverPlan) + ";ac=1;dc=1");
  Backend->ApplyMode(kmOff);
  EXPECT_EQ(Ops->LidInForce, (TLid{1, 1}));
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), PlanGuidToText(PowerSaverPlan)) << "the user's plan stands";
}

// Off where Windows refused to put the lid back: the record stays for the
// next try, and a plan the user then makes active is left alone.
TEST_F(LidActionTest, ARecordKeptAfterARefusedRestoreHoldsNothing) {
  Backend->SetLidClosedStaysAwake(true);
  ASSERT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  Ops->FailLidWrite = true;
  Backend->ApplyMode(kmOff);
  EXPECT_EQ(Record(), UsersRecord);
  EXPECT_TRUE(Backend->HoldsRecords());
  Ops->UserPicksPlan(PowerSaverPlan);
  Ops->FailLidWrite = false;
  Backend->FollowChanges();
  EXPECT_EQ(Ops->StoredLid(PowerSaverPlan), (TLid{1, 1})) << "no lid changed while Off";
  EXPECT_TRUE(Backend->ReleaseAll());
  EXPECT_EQ(Ops->StoredLid(BalancedPlan), (TLid{Sleep, ShutDown}));
  EXPECT_EQ(Record(), "");
}
}  // namespace
