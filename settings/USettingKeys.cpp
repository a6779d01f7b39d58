/*
 * Holds the table that pairs each setting a user may write in the file with the kind of value it
 * takes.
 */
#include "settings/USettingKeys.h"

// The size stands here and in the header. One row too many does not compile, but one too few
// leaves a last entry with a null Key. WithKeyList has its own list of these names.
const std::array<TSettingKey, 19> SettingKeys = {{
    {"Language", TSettingKind::Language},
    {"Hotkey.PowerSaver", TSettingKind::Hotkey},
    {"Hotkey.KeepScreenOn", TSettingKind::Hotkey},
    {"Hotkey.KeepPcAwake", TSettingKind::Hotkey},
    {"Hotkey.HighPerf", TSettingKind::Hotkey},
    {"Hotkey.Cycle", TSettingKind::Hotkey},
    {"Hotkey.Cycle2", TSettingKind::Hotkey},
    {"ScreenOffWhenLocked", TSettingKind::Flag},
    {"StopBelowBattery", TSettingKind::Percent},
    {"LidClosedStaysAwake", TSettingKind::Flag},
    {"TimerPresets", TSettingKind::Durations},
    {"RemindBeforeEnd", TSettingKind::Minutes},
    {"AwakeWhileRunning", TSettingKind::Programs},
    {"ScreenOnWhileRunning", TSettingKind::Programs},
    {"ScreenOnWhileInFront", TSettingKind::Programs},
    {"ScreenOnWhileFullScreen", TSettingKind::Flag},
    {"AwakeSchedule", TSettingKind::Schedule},
    {"TriggersOnlyOnMains", TSettingKind::Flag},
    {"TriggerBalloons", TSettingKind::Flag},
}};
