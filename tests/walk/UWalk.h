// A seeded random walk over the tray controller on the project's own fakes:
// six kinds of PC, every event the seams allow (the menu, hotkeys, requests,
// the clock, plug and unplug, the user's own plan, power mode and lid,
// file faults, an editor's saves (a stale copy, one with a line that is no
// setting), a trigger's list saved while it holds, the clock moved by
// summer time, a change of zone or time passing across the schedule's
// ranges, the About box open with
// an event inside its modal loop, the n-th Windows call refused, lock,
// sign-out, Exit, kills at any Windows call and inside a settings write),
// with both promises checked after every step:
//   - what Kiwo shows is what the PC holds, and a trigger holds exactly as
//     long as its reason;
//   - Kiwo owns only what it set: it never writes the user's value over a
//     newer choice, and at the end of every walk (faults cleared, Exit, a
//     start on each source, Exit) every choice of the user's is back and the
//     file says the last run ended clean.
// A failing walk is shrunk to the shortest sequence that still fails and
// printed as a replay string.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

inline constexpr int WalkPcKinds = 6;
const char* WalkPcName(int Kind);

struct TWalkEvent {
  char Kind;
  int A = 0;
  friend bool operator==(const TWalkEvent&, const TWalkEvent&) = default;
};

struct TWalk {
  int Pc = 0;
  std::vector<TWalkEvent> Events;
};

// "pc:events", the events as letters each followed by its number.
std::string WalkToText(const TWalk& Walk);
// Nothing of the walk when the text does not parse.
bool WalkFromText(const std::string& Text, TWalk& Walk);

struct TWalkOutcome {
  bool Passed = true;
  std::string Failure;  // which promise broke, and how
  std::size_t Step = 0;  // the event after which it broke (Events.size(): the end)
};

// Runs the walk from a fresh PC and file, checking after every step and at
// the end.
TWalkOutcome RunWalk(const TWalk& Walk);

TWalk RandomWalk(std::mt19937_64& Random, std::size_t Events);
// The shortest walk found that still fails (delta debugging).
TWalk ShrinkWalk(const TWalk& Walk);
