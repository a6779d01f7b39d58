#include <gtest/gtest.h>

#include <cstdint>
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
class FoundFaults : public ::testing::TestWithParam<TFoundFault> {};

TEST_P(FoundFaults, KeepBothPromises) {
  TWalk walk;
  ASSERT_TRUE(WalkFromText(GetParam().Walk, walk));
  TWalkOutcome outcome = RunWalk(walk);
  EXPECT_TRUE(outcome.Passed) << outcome.Failure << " after event " << outcome.Step;
}

const TFoundFault Found[] = {
    {"placeholder", "1:m0"},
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
