// The twelve interface languages, the 36 string keys, the built-in table, the
// choice of language at start-up, and the translators' check and dump.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum TLang : std::uint32_t { lEn, lRu, lDe, lFr, lEs, lIt, lPt, lJa, lKo, lZh, lPl, lTr };
inline constexpr std::size_t LangCount = 12;

// The first five stand in the order of TKiwoMode, so a mode's caption key has
// the mode's ordinal.
enum TStrKey : std::uint32_t {
  skOff, skKeepScreenOn, skKeepPcAwake, skPowerSaver, skHighPerf,
  skTimer, sk30m, sk1h, sk2h, sk4h, sk8h, skEndOfDay, skCancelTimer,
  skAbout, skExit, skLeft,
  skTimerExpired, skPlanUnavailable, skModeFailed, skHotkeyConflict,
  skAutostart, skAboutBody,
  skBatteryLow, skProcessEnded,
  skOptions, skScreenOffWhenLocked, skStopBelowBattery, skLidClosedStaysAwake, skEditSettings,
  skSettingsUnreadable, skLidRefused,
  skAlsoHeldBy, skReleaseAll,
  skFirstRun, skHotkeyUnknown, skSettingsLine,
  skAutomatically, skAwakeWhileRuns, skScreenForFullScreen, skOnlyOnMains, skEditTriggers, skWhileRuns, skWhileInFront, skWhileFullScreen, skScheduleUntil, skTriggerOffUntil, skTriggerUnknown,
  skSetByOrganization, skPolicyIgnored,
  skAddQuarterHour, skAddHour,
  skSettings, skSettingsTitle, skGeneral, skHotkeys, skLanguage, skWindowsLanguage, skTriggerBalloons, skNextMode, skNextModeAlso, skHotkeyWorks, skHotkeyHeld, skHotkeyUnusable, skHotkeyReserved, skClear, skAdd, skRemove, skOk, skCancel, skApply, skListAwake, skListScreen, skListFront, skSchedule, skWeekdays, skFileChanged, skCannotUse,
  skKeyTwice,
  skMinutesShort, skHoursShort, skTimerPresets, skRemindBefore, skReminder,
  skUntil, skUntilPrompt,
};
inline constexpr std::size_t StrKeyCount = 85;

using TTranslationTable = std::array<std::array<const char*, StrKeyCount>, LangCount>;

extern const std::array<const char*, LangCount> LangCodes;
// Each language by its own name, as a list of languages shows it.
extern const std::array<const char*, LangCount> LangOwnNames;
// Each key's enumerator as text, for the check's problem lines.
extern const std::array<const char*, StrKeyCount> StrKeyNames;
extern const TTranslationTable Translations;

// The language GetString uses: lEn until SetLanguage runs.
extern TLang CurrentLang;

// The text of Key in CurrentLang, with each stored "\n" escape made CR LF.
std::string GetString(TStrKey Key);
// The language whose code, English name or own name ("de", "German",
// "Deutsch") equals Code ignoring the case of ASCII letters; the Windows
// user-interface language when none does or Code is empty.
void SetLanguage(const std::string& Code);
// True when Code names one of the twelve languages as SetLanguage takes it.
bool KnownLanguage(const std::string& Code);
// The user's Windows user-interface language, lEn when it has no translation.
TLang LangFromWindowsUI();
// The mapping behind it: the primary language of a Windows language id.
TLang LangFromLanguageId(std::uint16_t LangId);
// The user's Windows display language (GetUserDefaultUILanguage); English on
// other systems.
std::uint16_t SystemUILanguage();
// Where the user-interface language comes from: SystemUILanguage unless a
// test supplies its own.
using TUILanguageSource = std::uint16_t (*)();
void SetUILanguageSource(TUILanguageSource Source);

// UTF-16 code units of a UTF-8 text; characters beyond the BMP count two.
std::size_t Utf16Length(std::string_view Text);
// Occurrences of "%s", resuming the search right behind each hit.
int CountPlaceholders(std::string_view Text);
// A translation's length budget: 1.3 times the English length to the nearest
// integer (an exact half to the even neighbour), plus 8.
int LengthBudget(std::size_t EnglishLength);

// The problems text of the check, one CRLF-ended line per problem; empty
// when all is well.
std::string CheckStrings(const TTranslationTable& Table = Translations);
// Checks, writes the dump at Path, and answers whether there were problems.
// A file error raises EKiwoFileError.
bool DumpStrings(const std::string& Path, const TTranslationTable& Table = Translations);
