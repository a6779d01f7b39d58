// kiwo_walk STEPS SEED: random walks of 200 events over the tray controller
// until STEPS events ran, or the first failure, which it shrinks and prints
// with its replay string; exit 1 then. kiwo_walk --replay TEXT runs one walk.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "walk/UWalk.h"

// Either replays one given walk or draws walks from a single random engine until enough events
// ran. That engine carries on from walk to walk, so a later walk depends on the seed and every
// draw before it; the replay string repeats a walk without them. Exit code 2 means bad arguments,
// 1 a broken promise.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--replay") {
    TWalk walk;
    if (!WalkFromText(argv[2], walk)) {
      std::fprintf(stderr, "kiwo_walk: not a replay string\n");
      return 2;
    }
    TWalkOutcome outcome = RunWalk(walk);
    // The joined string is a temporary that lives until printf returns, so its c_str() stays valid
    // here.
    std::printf("%s\n", outcome.Passed ? "passed" : ("failed: " + outcome.Failure).c_str());
    return outcome.Passed ? 0 : 1;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: kiwo_walk STEPS SEED | kiwo_walk --replay TEXT\n");
    return 2;
  }
  unsigned long long steps = std::strtoull(argv[1], nullptr, 10);
  unsigned long long seed = std::strtoull(argv[2], nullptr, 10);
  std::mt19937_64 random(seed);
  auto start = std::chrono::steady_clock::now();
  unsigned long long done = 0;
  unsigned long long walks = 0;
  // Only whole walks run, so the total may overshoot: at 200 events each, STEPS 500 takes three
  // walks and reports 600.
  while (done < steps) {
    TWalk walk = RandomWalk(random, 200);
    TWalkOutcome outcome = RunWalk(walk);
    ++walks;
    if (!outcome.Passed) {
      TWalk shortest = ShrinkWalk(walk);
      std::printf("FAILED seed %llu, walk %llu on a %s, after event %zu: %s\n", seed, walks, WalkPcName(walk.Pc),
                  outcome.Step, outcome.Failure.c_str());
      std::printf("events:   %s\n", WalkToText(walk).c_str());
      // Run again for its own failure, since the shortened walk may break differently from the one
      // in outcome.
      std::printf("shortest: %s (%s)\n", WalkToText(shortest).c_str(), RunWalk(shortest).Failure.c_str());
      std::printf("replay:   kiwo_walk --replay '%s'\n", WalkToText(shortest).c_str());
      return 1;
    }
    done += walk.Events.size();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("clean: %llu steps in %llu walks, seed %llu\n", done, walks, seed);
  std::printf("%.0f steps per second\n", seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
  return 0;
}
