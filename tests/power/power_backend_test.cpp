#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "power/UPowerWindows.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "support/BackendFixture.h"
#include "support/FakePowerOps.h"
#include "support/TempDir.h"

namespace {
using TCalls = std::vector<std::string>;

const std::string SaverText = "{A1841308-3541-4FAB-BC81-F71556F20B4A}";
const std::string PerfText = "{8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C}";

class PowerBackendTest : public BackendFixture {
 protected:
  // The calls made since the last look.
  TCalls Take() {
    TCalls calls = Ops->Calls;
    Ops->Calls.clear();
    return calls;
  }
};

TEST(PlanGuidTextTest, WritesUpperCaseBracedForm) {
  EXPECT_EQ(PlanGuidToText(PowerSaverPlan), SaverText);
  EXPECT_EQ(PlanGuidToText(HighPerformancePlan), PerfText);
}

// What a user or powercfg writes: with or without braces, either case.
TEST(PlanGuidTextTest, ReadsTheFormsAUserOrPowercfgWrites) {
  for (const char* good : {"{A1841308-3541-4FAB-BC81-F71556F20B4A}", "{a1841308-3541-4fab-bc81-f71556f20b4a}",
                           "a1841308-3541-4fab-bc81-f71556f20b4a", " A1841308-3541-4fab-BC81-F71556F20B4A\t"})
    EXPECT_EQ(PlanGuidFromText(good), PowerSaverPlan) << good;
  const char* bad[] = {
      "",
      "{a1841308-3541-4fab-bc81-f71556f20b4a",    // one brace
      "a1841308-3541-4fab-bc81-f71556f20b4a}",
      "{a1841308-3541-4fab-bc81-f71556f20b4}",    // a digit short
      "{a1841308-3541-4fab-bc81-f71556f20b4a}x",  // too long
      "{a1841308+3541-4fab-bc81-f71556f20b4a}",   // hyphen missing
      "{a1841308-3541-4fab-bc81f-71556f20b4a}",   // hyphen moved
      "{g1841308-3541-4fab-bc81-f71556f20b4a}",   // not hex
      "{ 1841308-3541-4fab-bc81-f71556f20b4a}",
      "(a1841308-3541-4fab-bc81-f71556f20b4a)",
  };
  for (const char* text : bad) EXPECT_FALSE(PlanGuidFromText(text)) << text;
}

TEST_F(PowerBackendTest, KeepAwakeModesSetFlagsAndCreateTheRequestOnce) {
  EXPECT_TRUE(Backend->ApplyMode(kmKeepScreenOn));
  EXPECT_EQ(Take(), (TCalls{"SetThreadExecutionState(0x80000003)", "PowerCreateRequest",
                            "PowerSetRequest(3)"}));
  EXPECT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Take(), (TCalls{"SetThreadExecutionState(0x80000001)"}));
  EXPECT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Take(), (TCalls{"SetThreadExecutionState(0x80000000)", "PowerClearRequest(3)"}));
  // Cleared, not closed: the next keep-awake mode reuses the handle.
  EXPECT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Take(), (TCalls{"SetThreadExecutionState(0x80000001)", "PowerSetRequest(3)"}));
  EXPECT_FALSE(FileExists(Settings->IniPath)) << "keep-awake modes write no setting";
}

TEST_F(PowerBackendTest, DestroyingWhileSetClearsThenClosesAndTouchesNothingElse) {
  Backend->ApplyMode(kmKeepPcAwake);
  Take();
  Backend.reset();
  EXPECT_EQ(Take(), (TCalls{"PowerClearRequest(3)", "CloseHandle"}));
  EXPECT_EQ(Ops->LiveHandles, 0);
}

TEST_F(PowerBackendTest, DestroyingANewBackendCallsNothing) {
  Backend.reset();
  EXPECT_TRUE(Take().empty());
}

TEST_F(PowerBackendTest, FailedRequestIsNotReportedAndIsTriedAgain) {
  Ops->FailCreateRequest = true;
  EXPECT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Ops->LastExecFlags, 0x80000001u);
  Ops->FailCreateRequest = false;
  EXPECT_TRUE(Backend->ApplyMode(kmKeepScreenOn));
  EXPECT_EQ(Take(), (TCalls{"SetThreadExecutionState(0x80000001)", "PowerCreateRequest",
                            "SetThreadExecutionState(0x80000003)", "PowerCreateRequest",
                            "PowerSetRequest(3)"}));
}

TEST_F(PowerBackendTest, FailedSetRequestKeepsTheHandleAndRetries) {
  Ops->FailSetRequest = true;
  EXPECT_TRUE(Backend->ApplyMode(kmKeepScreenOn));
  Ops->FailSetRequest = false;
  EXPECT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Ops->Count("PowerCreateRequest"), 1);
  EXPECT_EQ(Ops->Count("PowerSetRequest"), 2);
}

TEST_F(PowerBackendTest, FailedExecutionStateFailsTheModeButTheRequestFollows) {
  Ops->FailExecState = true;
  EXPECT_FALSE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Ops->Count("PowerSetRequest"), 1);
  EXPECT_FALSE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Ops->Count("PowerClearRequest"), 1);
}

TEST_F(PowerBackendTest, FailedExecutionStateStopsAPlanSwitch) {
  Ops->FailExecState = true;
  EXPECT_FALSE(Backend->ApplyMode(kmPowerSaver));
  EXPECT_EQ(Ops->Count("PowerGetActiveScheme"), 0);
  EXPECT_EQ(Ops->Count("PowerSetActiveScheme"), 0);
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), "");
}

TEST_F(PowerBackendTest, FirstPlanSwitchSavesTheUserPlanBeforeSwitching) {
  Backend->ApplyMode(kmKeepPcAwake);
  Take();
  EXPECT_TRUE(Backend->ApplyMode(kmPowerSaver));
  EXPECT_EQ(Take(), (TCalls{"SetThreadExecutionState(0x80000000)", "PowerClearRequest(3)",
                            "PowerGetActiveScheme",
                            "PowerSetActiveScheme(" + SaverText + ")", "PowerGetActiveScheme"}));
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), FakeUserPlanText);
}

TEST_F(PowerBackendTest, LaterPlanSwitchesKeepTheUserPlan) {
  EXPECT_TRUE(Backend->ApplyMode(kmPowerSaver));
  EXPECT_TRUE(Backend->ApplyMode(kmHighPerf));
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), FakeUserPlanText);
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), PerfText);
  EXPECT_EQ(Ops->Count("PowerSetActiveScheme"), 2) << "no restore in between";
  EXPECT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), "");
  EXPECT_EQ(Ops->LastExecFlags, 0x80000001u);
}

TEST_F(PowerBackendTest, MissingPlanFailsAndClearsOnlyWhatThisCallSaved) {
  Ops->MissingPlans = {HighPerformancePlan};
  EXPECT_FALSE(Backend->ApplyMode(kmHighPerf));
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), "");
  EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
  // Saved by an earlier switch: a failed switch keeps it.
  EXPECT_TRUE(Backend->ApplyMode(kmPowerSaver));
  EXPECT_FALSE(Backend->ApplyMode(kmHighPerf));
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), FakeUserPlanText);
}

TEST_F(PowerBackendTest, UnreadableActivePlanSavesNothing) {
  Ops->FailGetScheme = true;
  EXPECT_FALSE(Backend->ApplyMode(kmPowerSaver));
  EXPECT_EQ(Ops->Count("PowerSetActiveScheme"), 0);
  EXPECT_FALSE(FileExists(Settings->IniPath));
}

TEST_F(PowerBackendTest, FailedRestoreFailsKeepAwakeButNotOff) {
  Backend->ApplyMode(kmPowerSaver);
  Ops->RefusedPlans = {*PlanGuidFromText(FakeUserPlanText)};
  Take();
  EXPECT_FALSE(Backend->ApplyMode(kmKeepScreenOn));
  EXPECT_EQ(Take(), (TCalls{"PowerGetActiveScheme",
                            "PowerSetActiveScheme(" + std::string(FakeUserPlanText) + ")"}))
      << "execution state and request stay unchanged";
  EXPECT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), FakeUserPlanText);
  EXPECT_FALSE(Backend->ReleaseAll());
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), FakeUserPlanText);
}

TEST_F(PowerBackendTest, UnparsableSavedPlanIsClearedAndTheModeGoesAhead) {
  Settings->WriteSavedPlanGuid("381B4222-F694-41F0-9685");
  EXPECT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), "");
  EXPECT_EQ(Ops->Count("PowerSetActiveScheme"), 0);
}

// A plan a crashed run left in force, and the user's plan on record in any
// form a hand edit gives it.
TEST_F(PowerBackendTest, SavedPlanInAnyWrittenFormIsRestored) {
  for (const char* text : {"{381b4222-f694-41f0-9685-ff5bb260df2e}", "381B4222-F694-41F0-9685-FF5BB260DF2E",
                           " 381b4222-F694-41f0-9685-FF5BB260DF2E "}) {
    SCOPED_TRACE(text);
    Ops->ActivePlan = PowerSaverPlan;
    WriteFileText(Settings->IniPath, "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + std::string(text) + "\r\n");
    EXPECT_TRUE(Backend->RecoverFromUncleanExit());
    EXPECT_EQ(PlanGuidToText(Ops->ActivePlan), FakeUserPlanText);
    EXPECT_EQ(Settings->ReadSavedPlanGuid(), "");
  }
}

TEST_F(PowerBackendTest, OrdinalOutOfRangeChangesNothing) {
  EXPECT_FALSE(Backend->ApplyMode(static_cast<TKiwoMode>(5)));
  EXPECT_FALSE(Backend->ApplyMode(static_cast<TKiwoMode>(0xFFFFFFFFu)));
  EXPECT_TRUE(Take().empty());
}

TEST_F(PowerBackendTest, ReleaseAllClearsEverythingAndRestores) {
  Backend->ApplyMode(kmKeepPcAwake);
  Backend->ApplyMode(kmPowerSaver);
  Take();
  EXPECT_TRUE(Backend->ReleaseAll());
  EXPECT_EQ(Take(), (TCalls{"SetThreadExecutionState(0x80000000)", "PowerGetActiveScheme",
                            "PowerSetActiveScheme(" + std::string(FakeUserPlanText) + ")",
                            "PowerGetActiveScheme"}));
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), "");
}

TEST_F(PowerBackendTest, RecoveryReadsTheCleanExitFlagFromTheFile) {
  struct {
    const char* File;
    bool Restores;
  } cases[] = {
      {"", false},
      {"[kiwo]\r\nSavedPlanGuid={A1841308-3541-4FAB-BC81-F71556F20B4A}\r\n", false},
      {"[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid={A1841308-3541-4FAB-BC81-F71556F20B4A}\r\n",
       false},
      {"[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid={A1841308-3541-4FAB-BC81-F71556F20B4A}\r\n", true},
      {"[kiwo]\r\nCleanExit=\r\nSavedPlanGuid={A1841308-3541-4FAB-BC81-F71556F20B4A}\r\n", true},
  };
  for (const auto& c : cases) {
    WriteFileText(Settings->IniPath, c.File);
    Ops->ActivePlan = HighPerformancePlan;  // what the last run left in force
    Ops->Calls.clear();
    EXPECT_TRUE(Backend->RecoverFromUncleanExit()) << c.File;
    EXPECT_EQ(Ops->Count("PowerSetActiveScheme"), c.Restores ? 1 : 0) << c.File;
  }
}

TEST_F(PowerBackendTest, RecoveryThatCannotRestoreKeepsThePlanForNextTime) {
  WriteFileText(Settings->IniPath, "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + SaverText + "\r\n");
  Ops->ActivePlan = HighPerformancePlan;
  Ops->RefusedPlans = {PowerSaverPlan};
  EXPECT_FALSE(Backend->RecoverFromUncleanExit());
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), SaverText);
}

// A portable copy that crashed on another PC brings that PC's plan along.
// A plan this PC does not have is dropped once; a passing refusal is not.
TEST_F(PowerBackendTest, SavedPlanThisPcDoesNotHaveIsDroppedNotRetriedForEver) {
  struct TCase {
    const char* Name;
    bool Missing;
    bool KeepAwakeWorks;
  } cases[] = {{"no such plan", true, true}, {"passing refusal", false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileText(Settings->IniPath, "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + SaverText + "\r\n");
    auto ops = std::make_shared<TFakePowerOps>();
    ops->ActivePlan = HighPerformancePlan;  // left by the crashed run
    (c.Missing ? ops->MissingPlans : ops->RefusedPlans) = {PowerSaverPlan};
    auto backend = CreatePowerBackend(*Settings, ops);
    EXPECT_EQ(backend->ApplyMode(kmKeepScreenOn), c.KeepAwakeWorks);
    EXPECT_EQ(Settings->ReadSavedPlanGuid().empty(), c.Missing);
    EXPECT_EQ(backend->ApplyMode(kmKeepPcAwake), c.KeepAwakeWorks) << "and at the next try";
    // Refused: the plan the crashed run left is still in force, by Kiwo's doing.
    EXPECT_EQ(backend->HeldMode(), c.KeepAwakeWorks ? kmKeepPcAwake : kmHighPerf);
  }
}

// Kiwo's own plan is in force and the user's plan has gone meanwhile: the
// PC is not left on Kiwo's plan, Balanced goes back in its place.
TEST_F(PowerBackendTest, MissingUserPlanWhileKiwosPlanIsOnGivesBalancedBack) {
  const TPowerGuid custom = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
  Ops->ActivePlan = custom;
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  Ops->MissingPlans = {custom};
  EXPECT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Ops->ActivePlan, BalancedPlan);
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), "");
  EXPECT_EQ(Backend->HeldMode(), kmKeepPcAwake);
}

// Every operation failing in turn leaves the backend consistent: it never
// claims success for a plan mode whose plan is not active, and a saved plan is
// never lost.
TEST_F(PowerBackendTest, EachFailingOperationLeavesAConsistentState) {
  for (int fail = 0; fail < 5; ++fail) {
    auto ops = std::make_shared<TFakePowerOps>();
    ops->FailExecState = fail == 0;
    ops->FailCreateRequest = fail == 1;
    ops->FailSetRequest = fail == 2;
    ops->FailGetScheme = fail == 3;
    if (fail == 4) ops->MissingPlans = {PowerSaverPlan};
    Settings->WriteSavedPlanGuid("");
    auto backend = CreatePowerBackend(*Settings, ops);
    bool awake = backend->ApplyMode(kmKeepPcAwake);
    EXPECT_EQ(awake, fail != 0) << fail;
    bool saver = backend->ApplyMode(kmPowerSaver);
    EXPECT_EQ(saver, ops->ActivePlan == PowerSaverPlan) << fail;
    EXPECT_EQ(Settings->ReadSavedPlanGuid().empty(), !saver) << fail;
    // Done only when done: a refused execution state is no release.
    EXPECT_EQ(backend->ReleaseAll(), fail != 0) << fail;
    EXPECT_EQ(PlanGuidToText(ops->ActivePlan), FakeUserPlanText) << fail;
    backend.reset();
    EXPECT_EQ(ops->LiveHandles, 0) << fail;
  }
}
}  // namespace

namespace {
// A plan this PC does not have may come back under another code than
// ERROR_FILE_NOT_FOUND: each such code drops a record an earlier run left;
// a passing refusal keeps it.
TEST_F(PowerBackendTest, EveryNoSuchPlanCodeDropsAnInheritedRecord) {
  struct TCase {
    std::uint32_t Code;
    bool Dropped;
  } cases[] = {{2, true}, {87, true}, {1168, true}, {5, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    WriteFileText(Settings->IniPath, "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + SaverText + "\r\n");
    auto ops = std::make_shared<TFakePowerOps>();
    ops->ActivePlan = HighPerformancePlan;
    ops->PlanErrorCode = c.Code;
    ops->RefusedPlans = {PowerSaverPlan};
    auto backend = CreatePowerBackend(*Settings, ops);
    EXPECT_EQ(backend->RecoverFromUncleanExit(), c.Dropped);
    EXPECT_EQ(Settings->ReadSavedPlanGuid().empty(), c.Dropped);
  }
}

// The user picks another plan in the Control Panel while Power Saver is on:
// theirs stands, and Off writes nothing over it.
TEST_F(PowerBackendTest, TheUsersNewerPlanStands) {
  const TPowerGuid users = {0x12345678, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_TRUE(Backend->ApplyMode(kmPowerSaver));
  Ops->UserPicksPlan(users);
  Backend->FollowChanges();
  EXPECT_EQ(Backend->HeldMode(), kmOff);
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), "");
  Take();
  EXPECT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Ops->Count("PowerSetActiveScheme"), 0);
  EXPECT_EQ(Ops->ActivePlan, users);
}

// Power Saver again after the user's own choice records that choice, not
// the record of before.
TEST_F(PowerBackendTest, ARecordWhoseChoiceIsGoneIsRecordedAnew) {
  const TPowerGuid users = {0x12345678, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
  WriteFileText(Settings->IniPath, "[kiwo]\r\nCleanExit=1\r\nSavedPlanGuid=" + SaverText + "\r\n");
  Ops->ActivePlan = users;
  ASSERT_TRUE(Backend->RecoverFromUncleanExit());
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  EXPECT_EQ(Settings->ReadSavedPlanGuid(), PlanGuidToText(users));
  EXPECT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Ops->ActivePlan, users);
}
}  // namespace
