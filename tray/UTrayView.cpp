/*
 * Fixed tables read by position: entries at the same place in paired tables belong together.
 */
#include "tray/UTrayView.h"

const std::array<TStrKey, KiwoModeCount> ModeCaptionKeys = {skOff, skKeepScreenOn, skKeepPcAwake,
                                                            skPowerSaver, skHighPerf};
const std::array<const char*, KiwoModeCount> IconFileNames = {
    "kiwo-off.ico", "kiwo-display.ico", "kiwo-system.ico", "kiwo-saver.ico", "kiwo-perf.ico"};
const std::array<TStrKey, 6> TimerCaptionKeys = {sk30m, sk1h, sk2h, sk4h, sk8h, skEndOfDay};
// The last 0 stands for the end of day, so ParseDurations leaves it out.
const std::array<int, 6> TimerMinutes = {30, 60, 120, 240, 480, 0};
