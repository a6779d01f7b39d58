// The borrowing protocol on a slot the test scripts, and the backend's
// borrowed settings where Windows moves under them: the user's value goes
// back only while Kiwo's exact value is in force, only once Windows applied
// it, and never blind.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "power/UBorrow.h"
#include "power/UPowerWindows.h"
#include "settings/USettings.h"
#include "support/BackendFixture.h"
#include "support/FakePowerOps.h"
#include "support/TempDir.h"

namespace {
// A setting as Windows keeps it: a value in force, writes that may be
// refused, not applied or answered "gone", reads that may fail.
class TScriptedSlot final : public IBorrowSlot {
 public:
  std::string Value = "user";
  bool Exists = true;
  int FailReads = 0;          // the next N reads cannot tell
  int RefuseWrites = 0;       // the next N writes are refused
  int UnappliedWrites = 0;    // the next N writes answer success and change nothing
  std::vector<std::string> Writes;

  TSlotRead Read() override {
    if (!Exists) return {TSlotAnswer::Gone, {}};
    if (FailReads > 0) {
      --FailReads;
      return {};
    }
    return {TSlotAnswer::Done, Value};
  }
  TSlotAnswer Write(const std::string& V) override {
    Writes.push_back(V);
    if (!Exists) return TSlotAnswer::Gone;
    if (RefuseWrites > 0) {
      --RefuseWrites;
      return TSlotAnswer::Unknown;
    }
    if (UnappliedWrites > 0) {
      --UnappliedWrites;
    } else {
      Value = V;
    }
    // Read back, as the real slots do.
    return Value == V ? TSlotAnswer::Done : TSlotAnswer::Unknown;
  }
  bool IsKiwoValue(const std::string& V) const override { return V == "kiwo" || V == "kiwo2"; }
};

class BorrowTest : public ::testing::Test {
 protected:
  // Each save takes the record as the file would hold it.
  std::function<void()> Save = [this] {
    if (FailSaves > 0) {
      --FailSaves;
      throw std::runtime_error("the file cannot be written");
    }
    Saved.push_back(Borrow.Record());
  };
  TScriptedSlot Slot;
  TBorrow Borrow{Slot};
  std::vector<std::optional<TBorrowRecord>> Saved;
  int FailSaves = 0;
};

TEST_F(BorrowTest, RecordsFirstThenHoldsAndGivesBack) {
  ASSERT_TRUE(Borrow.Borrow("kiwo", Save));
  ASSERT_EQ(Saved.size(), 1u);
  EXPECT_EQ(Saved[0], (TBorrowRecord{"user", {"kiwo"}})) << "on record before the write";
  EXPECT_EQ(Borrow.State(), TBorrowState::Held);
  EXPECT_EQ(Borrow.KiwoInForce(), "kiwo");
  ASSERT_TRUE(Borrow.GiveBack(Save));
  EXPECT_EQ(Slot.Value, "user");
  EXPECT_EQ(Borrow.State(), TBorrowState::Free);
  EXPECT_FALSE(Saved.back());
}

// Moving from one of Kiwo's values to the other: both stand on record while
// the write is under way, so that a kill in between leaves either to give
// back; the user's value stays the one of the first borrow.
TEST_F(BorrowTest, AMoveBetweenKiwosValuesKeepsBothOnRecordUntilItHolds) {
  ASSERT_TRUE(Borrow.Borrow("kiwo", Save));
  ASSERT_TRUE(Borrow.Borrow("kiwo2", Save));
  ASSERT_EQ(Saved.size(), 3u);
  EXPECT_EQ(Saved[1], (TBorrowRecord{"user", {"kiwo2", "kiwo"}}));
  EXPECT_EQ(Saved[2], (TBorrowRecord{"user", {"kiwo2"}}));
}

TEST_F(BorrowTest, TheUsersNewerValueStandsAndEndsTheBorrow) {
  ASSERT_TRUE(Borrow.Borrow("kiwo", Save));
  Slot.Value = "newer";
  Borrow.Follow(Save);
  EXPECT_EQ(Borrow.State(), TBorrowState::Free);
  EXPECT_TRUE(Borrow.GiveBack(Save));
  EXPECT_EQ(Slot.Value, "newer");
  EXPECT_EQ(Slot.Writes, std::vector<std::string>{"kiwo"}) << "nothing written over it";
}

// What may go wrong on the way back: the record stays (owed) and the next
// look tries again, never writing blind.
TEST_F(BorrowTest, AGiveBackThatDidNotHappenStaysOwed) {
  struct TCase {
    const char* Name;
    void (*Break)(TScriptedSlot&);
    bool Blind;  // nothing can be known, so nothing is written
  } cases[] = {
      {"refused", [](TScriptedSlot& s) { s.RefuseWrites = 1; }, false},
      {"accepted, not applied", [](TScriptedSlot& s) { s.UnappliedWrites = 1; }, false},
      {"what is in force cannot be read", [](TScriptedSlot& s) { s.FailReads = 1; }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedSlot slot;
    TBorrow borrow(slot);
    ASSERT_TRUE(borrow.Borrow("kiwo", [] {}));
    c.Break(slot);
    std::size_t writes = slot.Writes.size();
    EXPECT_FALSE(borrow.GiveBack([] {}));
    EXPECT_EQ(borrow.State(), TBorrowState::Owed);
    EXPECT_EQ(borrow.KiwoInForce(), "kiwo") << "the tray shows Kiwo's value, which holds";
    ASSERT_TRUE(borrow.Record());
    EXPECT_EQ(borrow.Record()->User, "user");
    EXPECT_EQ(slot.Writes.size() == writes, c.Blind);
    borrow.Follow([] {});
    EXPECT_EQ(borrow.State(), TBorrowState::Free);
    EXPECT_EQ(slot.Value, "user");
  }
}

TEST_F(BorrowTest, NeverBorrowsBlind) {
  Slot.FailReads = 1;
  EXPECT_FALSE(Borrow.Borrow("kiwo", Save));
  EXPECT_TRUE(Slot.Writes.empty());
  EXPECT_TRUE(Saved.empty());
  EXPECT_EQ(Borrow.State(), TBorrowState::Free);
}

// A write refused on the way in: only what Kiwo changed goes back, and a
// record whose write raised changes nothing in Windows.
TEST_F(BorrowTest, ARefusedBorrowLeavesTheUsersValueAndNoRecord) {
  Slot.RefuseWrites = 1;
  EXPECT_FALSE(Borrow.Borrow("kiwo", Save));
  EXPECT_EQ(Slot.Value, "user");
  EXPECT_EQ(Borrow.State(), TBorrowState::Free);
  EXPECT_FALSE(Saved.back());
  FailSaves = 1;
  EXPECT_THROW(Borrow.Borrow("kiwo", Save), std::runtime_error);
  EXPECT_EQ(Slot.Value, "user");
  EXPECT_FALSE(Borrow.Record());
}

// A record of an earlier version keeps no value of Kiwo's: any of Kiwo's
// values stands for it. A record of Kiwo's exact value does not take the
// other one for Kiwo's.
TEST_F(BorrowTest, OnlyKiwosExactValueGoesBack) {
  struct TCase {
    std::vector<std::string> Kiwo;
    std::string InForce;
    std::string After;
  } cases[] = {
      {{"kiwo"}, "kiwo", "user"},
      {{"kiwo"}, "kiwo2", "kiwo2"},
      {{}, "kiwo2", "user"},
      {{}, "other", "other"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.InForce + " with " + std::to_string(c.Kiwo.size()) + " value(s) of Kiwo's on record");
    TScriptedSlot slot;
    slot.Value = c.InForce;
    TBorrow borrow(slot);
    borrow.Load({"user", c.Kiwo});
    EXPECT_TRUE(borrow.GiveBack([] {}));
    EXPECT_EQ(slot.Value, c.After);
    EXPECT_FALSE(borrow.Record());
  }
}

TEST_F(BorrowTest, ARecordOfASettingGoneIsDropped) {
  Borrow.Load({"user", {"kiwo"}});
  Slot.Exists = false;
  EXPECT_TRUE(Borrow.GiveBack(Save));
  EXPECT_FALSE(Borrow.Record());
}

using TLid = std::array<std::uint32_t, 2>;
constexpr TPowerGuid CustomPlan = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
const std::string PerfText = "{DED574B5-45A0-4F42-8737-46345C09C238}";

using BorrowedSettings = BackendFixture;

// The hold of the lid follows the active plan whether the plan Kiwo left
// needed a record or not.
TEST_F(BorrowedSettings, TheLidFollowsEveryPlanTheUserMakesActive) {
  Ops->StoredLid(CustomPlan) = {0, 0};  // already does nothing
  Backend->SetLidClosedStaysAwake(true);
  ASSERT_TRUE(Backend->ApplyMode(kmKeepPcAwake));
  EXPECT_EQ(Ops->LidInForce, (TLid{0, 0}));
  Ops->UserPicksPlan(CustomPlan);
  Backend->FollowChanges();
  EXPECT_EQ(Ops->StoredLid(BalancedPlan), (TLid{1, 1})) << "the plan left has its own back";
  Ops->UserPicksPlan(HighPerformancePlan);
  Backend->FollowChanges();
  EXPECT_EQ(Ops->LidInForce, (TLid{0, 0})) << "closing the lid does nothing in the next plan too";
  EXPECT_FALSE(Backend->LidRefused());
  EXPECT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_EQ(Ops->LidInForce, (TLid{1, 1}));
  EXPECT_EQ(Ops->StoredLid(CustomPlan), (TLid{0, 0}));
  EXPECT_FALSE(Backend->HoldsRecords());
}

// A policy is set per source and asked per source: the other source's lid
// still does nothing, and the refusal is said.
TEST_F(BorrowedSettings, ALidPolicyOnOneSourceLeavesTheOther) {
  Ops->LidPolicy = {false, true};
  Backend->SetLidClosedStaysAwake(true);
  ASSERT_TRUE(Backend->ApplyMode(kmKeepScreenOn));
  EXPECT_EQ(Ops->StoredLid(BalancedPlan), (TLid{0, 1}));
  EXPECT_TRUE(Backend->LidRefused());
  EXPECT_EQ(Ops->Count("PowerSettingAccessCheck(AC)"), 1);
  EXPECT_EQ(Ops->Count("PowerSettingAccessCheck(DC)"), 1);
  EXPECT_EQ(Settings->Current().Records().Lid, std::string(FakeUserPlanText) + ";ac=1");
  EXPECT_EQ(Ops->Count("PowerWriteDCValueIndex"), 0);
}

// A power mode that does not read back, whose roll-back Windows refuses:
// the user's mode stays on record, the tray shows Kiwo's, and it goes back
// at the next look.
TEST_F(BorrowedSettings, AModeThatDoesNotReadBackWithItsRollBackRefused) {
  Ops->OffersOverlays = true;
  Ops->MissingPlans = {PowerSaverPlan, HighPerformancePlan};
  Ops->OverlayAppliesAfterReads = 1000;
  int sets = 0;
  Ops->OnCall = [&](const std::string& Call) {
    if (Call == "PowerSetActiveOverlayScheme" && ++sets == 2) Ops->FailCall = Ops->FailableCalls + 1;
  };
  EXPECT_FALSE(Backend->ApplyMode(kmHighPerf));
  EXPECT_EQ(Ops->Overlay[0], BestPerformanceOverlay);
  EXPECT_EQ(Settings->Current().Records().Overlay, "{00000000-0000-0000-0000-000000000000};mains");
  EXPECT_EQ(Backend->HeldMode(), kmHighPerf);
  EXPECT_TRUE(Backend->Owes());
  Ops->OnCall = nullptr;
  Backend->FollowChanges();
  EXPECT_EQ(Ops->Overlay[0], TPowerGuid{});
  EXPECT_EQ(Backend->HeldMode(), kmOff);
  EXPECT_FALSE(Backend->HoldsRecords());
}

// A give-back Windows accepts and does not apply (at Off, Exit, sign-out):
// verified like a set, kept, and retried.
TEST_F(BorrowedSettings, AModeGiveBackAcceptedButNotAppliedIsKept) {
  Ops->OffersOverlays = true;
  Ops->MissingPlans = {PowerSaverPlan, HighPerformancePlan};
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  Ops->OverlayNotApplied = true;
  EXPECT_FALSE(Backend->ReleaseAll());
  EXPECT_EQ(Backend->HeldMode(), kmHighPerf);
  EXPECT_TRUE(Backend->HoldsRecords());
  Ops->OverlayNotApplied = false;
  EXPECT_TRUE(Backend->ReleaseAll());
  EXPECT_EQ(Ops->Overlay[0], TPowerGuid{});
  EXPECT_EQ(Backend->HeldMode(), kmOff);
}

// Power Saver from High Performance on a PC with the Power saver plan but no
// High performance one: the plan, not the power mode.
TEST_F(BorrowedSettings, APlanModeUsesItsPlanWhereOnlyTheOtherIsMissing) {
  Ops->OffersOverlays = true;
  Ops->MissingPlans = {HighPerformancePlan};
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  EXPECT_EQ(Ops->Overlay[0], BestPerformanceOverlay);
  ASSERT_TRUE(Backend->ApplyMode(kmPowerSaver));
  EXPECT_EQ(Ops->ActivePlan, PowerSaverPlan);
  EXPECT_EQ(Ops->Overlay[0], TPowerGuid{}) << "the user's power mode is back";
  // Back to High Performance: its plan is known missing, and the power mode
  // comes on the user's plan.
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  EXPECT_EQ(Ops->ActivePlan, BalancedPlan);
  EXPECT_EQ(Backend->HeldMode(), kmHighPerf);
  EXPECT_TRUE(Backend->ApplyMode(kmOff));
  EXPECT_FALSE(Backend->HoldsRecords());
}

// The record on file keeps Kiwo's exact value beside the user's, in keys an
// older copy ignores, and today's files still read.
TEST_F(BorrowedSettings, RecordsKeepKiwosExactValue) {
  ASSERT_TRUE(Backend->ApplyMode(kmHighPerf));
  TRecordsText records = Settings->Current().Records();
  EXPECT_EQ(records.Plan, FakeUserPlanText);
  EXPECT_EQ(records.PlanKiwo, "{8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C}");
  // An earlier version's file after a crash: its record still goes back.
  Backend.reset();
  WriteFileText(ConfigPath, "[kiwo]\r\nCleanExit=0\r\nSavedPlanGuid=" + std::string(FakeUserPlanText) + "\r\n");
  Backend = CreatePowerBackend(*Settings, Ops);
  EXPECT_TRUE(Backend->RecoverFromUncleanExit());
  EXPECT_EQ(Ops->ActivePlan, BalancedPlan);
  EXPECT_EQ(Settings->Current().Records(), TRecordsText{});
}
}  // namespace
