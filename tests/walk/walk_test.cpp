#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "walk/UWalk.h"

namespace {
// Prints what a failing walk needs to be replayed and understood.
std::string Explain(const TWalk& Walk, const TWalkOutcome& Outcome) {
  TWalk shortest = ShrinkWalk(Walk);
  return std::string("on a ") + WalkPcName(Walk.Pc) + ", after event " + std::to_string(Outcome.Step) + ": " +
         Outcome.Failure + "\nwalk:     " + WalkToText(Walk) + "\nshortest: " + WalkToText(shortest) + " (" +
         RunWalk(shortest).Failure + ")";
}

// Short walks on fixed seeds: a few seconds in every run of the suite. The
// long walks are scripts/walk.sh's.
TEST(RandomWalk, FixedSeedsKeepBothPromises) {
  for (std::uint64_t seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u}) {
    std::mt19937_64 random(seed);
    for (int walk = 0; walk < 40; ++walk) {
      TWalk w = RandomWalk(random, 60);
      TWalkOutcome outcome = RunWalk(w);
      ASSERT_TRUE(outcome.Passed) << "seed " << seed << " walk " << walk << " " << Explain(w, outcome);
    }
  }
}

// The replay strings of faults walks and reviews found, each shrunk to the
// events that make it: each must keep both promises.
struct TFoundFault {
  const char* Name;
  const char* Walk;
};
void PrintTo(const TFoundFault& Fault, std::ostream* Out) { *Out << Fault.Walk; }
class FoundFaults : public ::testing::TestWithParam<TFoundFault> {};

TEST_P(FoundFaults, KeepBothPromises) {
  TWalk walk;
  ASSERT_TRUE(WalkFromText(GetParam().Walk, walk));
  TWalkOutcome outcome = RunWalk(walk);
  EXPECT_TRUE(outcome.Passed) << outcome.Failure << " after event " << outcome.Step;
}

// Kinds of PC: 0 desktop, 1 laptop with plans (lid and lock options on),
// 2 Modern Standby on Windows 10, 3 on Windows 11, 4 with the Power saver
// plan only, 5 a lid policy on battery. Each name says what broke.
const TFoundFault Found[] = {
    // An editor's copy saved while Power Saver holds, then a kill: the
    // user's plan was lost for good.
    {"EditorsStaleSaveThenKill", "0:e0m3e1k0"},
    // Power Saver, an editor's copy, Off, its save, Exit, the user picks High
    // performance: the next Keep PC Awake put Balanced over it.
    {"EditorsStaleRecordAfterExit", "0:m3e0m0e1q0u7z0m2"},
    // Power Saver, a kill, the user picks High performance (or best
    // performance): the next start put Balanced back over it.
    {"UsersPlanAfterAKill", "0:m3k0u7z0"},
    {"UsersModeAfterAKill", "2:m3k0v5z0"},
    {"UsersPlanAfterAKillInsideAWrite", "1:r43K7u47"},
    // The source changes just before the power mode is set, or while it is
    // read back: the battery kept Kiwo's mode, or took the mains'.
    {"PlugBeforeTheModeIsSet", "2:P5m4"},
    {"PlugWhileTheModeIsReadBack", "2:P6m3"},
    {"PlugAtTheStartOfHighPerformance", "4:P46h9r22"},
    // High Performance through the power mode with a timer, then the user
    // makes a plan of their own active: the tray kept High Performance.
    {"UsersPlanEndsAPowerMode", "2:m4t1u5"},
    {"UsersPlanEndsAPowerModeRequested", "4:r39u37"},
    // The lid given back at Off with the plan's activation refused.
    {"LidGiveBackNotApplied", "1:m2f5m0"},
    // Recovery with its first read of the plan refused.
    {"RecoveryThatCannotReadThePlan", "0:m3k0u7f0z0"},
    // Power Saver by power mode, unplugged, Keep PC Awake, plugged in with
    // the mains give-back refused: the tray showed Power Saver.
    {"AwakeWhileAModeIsOwed", "2:m3p1m2p0f1n0"},
    // The lock option, Keep Screen On, sign-out, lock: the PC was held
    // again while the tray showed Off.
    {"LockAfterSignOut", "0:o1m1s0x0"},
    // An unlock whose display hold is refused once.
    {"UnlockRefusedOnce", "0:o1m1x0f0x0"},
    // A plan notification whose read is refused once.
    {"NotificationReadRefusedOnce", "0:m3f0u5"},
    // Found by the walk on the protocol as it was built:
    // the user's own mode already Kiwo's, on a plan where it does not apply;
    {"UsersModeOnAPlanWhereItDoesNotApply", "2:u25v11r24"},
    // a refused write in a switch between plan modes by power mode;
    {"RefusedSwitchBetweenPowerModes", "2:h0h22w19r23v13"},
    // a power mode owed on mains shown while a plan of the user's holds;
    {"OwedModeUnderTheUsersPlan", "2:m39p2u13f1p39"},
    // the lock option switched off while locked, the display hold refused;
    {"ScreenOptionOffWhileLockedRefused", "0:o17x45m6f16o25"},
    // a lid value written, the process killed before it was applied;
    {"LidWrittenNeverApplied", "5:m36k17s7"},
    // a sign-out whose release is refused once;
    {"SignOutReleaseRefusedOnce", "0:f21r37m46h5s27"},
    // a plug while Kiwo starts;
    {"PlugWhileStarting", "2:m19p23q44f9P16z9"},
    // back on mains, where Power Saver's mode was left, while High
    // Performance holds on battery and the file cannot be written: the look
    // at what Windows applies was of the other source.
    {"BackWhereTheOtherPlanModeWasLeft", "2:o9m8p25r9P6w13x32m24"},
    // a program's hold asked for while the file cannot be written: the
    // give-back of High Performance raised, and the hold stayed listed
    // while the PC held nothing.
    {"ProgramsHoldWhenTheFileFails", "0:m4w5g6"},
    {"ProgramsHoldWhenTheFileFailsAfterARequest", "1:r4w27g43"},
    // triggers: a trigger held on while a sign-out let everything go;
    {"TriggerAfterSignOut", "2:b6s38a7"},
    // a trigger's awake mode refused while a record could not be saved:
    // the save's error hid the refusal, and the tray showed the half-set
    // mode.
    {"TriggerRefusedWhileTheFileFails", "0:b38w19f43y14r24b44"},
    // a second sign-out after a mode refused between the two: the shut-down
    // step was done already, and the triggers were left awake.
    {"TriggerAfterASecondSignOut", "3:s42w31m14w40s39b20"},
    // policies: the plan modes taken away while the settings file could not
    // be written, behind a program's hold: the look at the world raised
    // before yours ended, and Power Saver stayed yours, to come back when
    // the hold ended.
    {"PlanModesTakenAwayWhileTheFileFails", "5:u14m42h35w43g18c42"},
    // ... and after a click on an Options item not yet read back: the
    // policy's look put the older file back, whose write then failed.
    {"PlanModesTakenAwayAfterAClick", "3:o2g0w21m24c42"},
    // a trigger's program ended while the settings file could not be
    // written: the look at the world raised before the ended hold went,
    // and the trigger held the PC for a program that had ended; also with
    // the About box open.
    {"TriggersProgramEndsWhileTheFileFails", "1:w19b32b13"},
    {"TriggersProgramEndsInsideTheAboutBox", "1:w13M40b17"},
    // a program an earlier snapshot saw, ended since: a look without a
    // snapshot (a broadcast) held the PC for it, with nothing to open.
    {"AProgramAStaleSnapshotSawHoldsNothing", "3:b46b28o42w13s34r37b13"},
    // the clock moved into the schedule while the settings file could not
    // be written: the look raised before it set the schedule's timer, and
    // the range never ended.
    {"ScheduleTimerSetWhileTheFileFails", "3:o6w35Z0b44Z31"},
    // A program's --pid hold, then Exit and a start: the start's first look
    // wrote the empty list over the record before it was taken back.
    {"ProcessHoldRecordWrittenOverAtStart", "3:g27"},
    // A sign-out that Kiwo lives on after ended the holds, but their record
    // stayed for the next start.
    {"ProcessHoldRecordKeptAfterSignOut", "5:g34s28"},
    // An editor's copy from before the sign-out, saved after it, brought the
    // ended holds' record back, and after the shut-down it was never put right.
    {"StaleSaveBringsBackEndedHoldRecord", "2:g47e12s30e13"},
    // A policy's change took the plan modes away after the captions, and
    // the captions looked at the triggers first, which could raise.
    {"PlanModesTakenBeforeTheTriggersLookAgain", "5:w13g25m29c21"},
    // The Settings window named a program in front that the check did not
    // know: the hold was right, the check too narrow.
    {"SettingsWindowNamesAnotherProgramInFront", "2:W36b39"},
    // Under MaxHoldMinutes, a script's hold whose ask raised (the file
    // failing) left its mode as yours, with no end at all.
    {"AModeLeftByARaisedAskEndsUnderTheLimit", "1:w17c41i26"},
    // AllowedModes took Keep PC Awake from a trigger while yours waited as
    // Power Saver, whose plan could not be recorded: the PC kept awake.
    {"AModeTakenAwayGoesWhenWhatComesInsteadCannot", "5:o12b32o30w17h18C41"},
    // Holds taken back at a start under AllowedModes are asked as any are,
    // and refused.
    {"HoldsTakenBackUnderAllowedModes", "5:g44q31c47"},
    // High Performance clicked on a PC without its plan, behind a script's
    // hold, while yours was Keep Screen On: yours went Off but the screen
    // stayed held for nobody, until AllowedModes showed it.
    {"APlanModeThisPcCannotHoldLeftTheScreenHeldForNobody", "2:i37m26f2r45m46m44c10"},
    // Off by hand with the settings file failing, and Windows refusing the
    // release: the file's error took the refusal's place, Off was never
    // asked again, and the PC stayed awake, taken up as yours, under an
    // AllowedModes that leaves Keep PC Awake out.
    {"ARefusedReleaseIsAskedAgainWhenTheFileFails", "5:x35c35b42x35w5u7x4f40m10"},
};
INSTANTIATE_TEST_SUITE_P(Walks, FoundFaults, ::testing::ValuesIn(Found),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RandomWalk, ReplayStringsReadBack) {
  TWalk walk{3, {{'m', 3}, {'p', 1}, {'K', 0}, {'q', 12}}};
  TWalk back;
  ASSERT_TRUE(WalkFromText(WalkToText(walk), back));
  EXPECT_EQ(back.Pc, walk.Pc);
  EXPECT_EQ(back.Events, walk.Events);
  for (const char* bad : {"", "x:m1", ":m1", "1:m", "1:mm1"}) EXPECT_FALSE(WalkFromText(bad, back)) << bad;
}
}  // namespace
