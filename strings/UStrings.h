// The twelve interface languages, the string keys, the built-in table, the
// choice of language at start-up, and the translators' check and dump.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum TLang : std::uint32_t { lEn, lRu, lDe, lFr, lEs, lIt, lPt, lJa, lKo, lZh, lPl, lTr };
inline constexpr std::size_t LangCount = 12;

// Every text of the interface, in the order of the table's rows, once: its
// key, whether it takes one "%s", and whether it is a balloon's (held to the
// shell's balloon length). The first five stand in the order of TKiwoMode,
// so a mode's caption key has the mode's ordinal.
#define KIWO_STR_KEYS(X) \
  X(skOff, 0, 0) \
  X(skKeepScreenOn, 0, 0) \
  X(skKeepPcAwake, 0, 0) \
  X(skPowerSaver, 0, 0) \
  X(skHighPerf, 0, 0) \
  X(skTimer, 0, 0) \
  X(sk30m, 0, 0) \
  X(sk1h, 0, 0) \
  X(sk2h, 0, 0) \
  X(sk4h, 0, 0) \
  X(sk8h, 0, 0) \
  X(skEndOfDay, 0, 0) \
  X(skCancelTimer, 0, 0) \
  X(skAbout, 0, 0) \
  X(skExit, 0, 0) \
  X(skLeft, 0, 0) \
  X(skTimerExpired, 0, 1) \
  X(skPlanUnavailable, 0, 1) \
  X(skModeFailed, 0, 1) \
  X(skHotkeyConflict, 1, 1) \
  X(skAutostart, 0, 0) \
  X(skAboutBody, 0, 0) \
  X(skBatteryLow, 0, 1) \
  X(skProcessEnded, 1, 1) \
  X(skOptions, 0, 0) \
  X(skScreenOffWhenLocked, 0, 0) \
  X(skStopBelowBattery, 1, 0) \
  X(skLidClosedStaysAwake, 0, 0) \
  X(skEditSettings, 0, 0) \
  X(skSettingsUnreadable, 1, 1) \
  X(skLidRefused, 0, 1) \
  X(skAlsoHeldBy, 1, 0) \
  X(skReleaseAll, 0, 0) \
  X(skFirstRun, 0, 1) \
  X(skHotkeyUnknown, 1, 1) \
  X(skSettingsLine, 1, 1) \
  X(skAutomatically, 0, 0) \
  X(skAwakeWhileRuns, 1, 0) \
  X(skScreenForFullScreen, 0, 0) \
  X(skOnlyOnMains, 0, 0) \
  X(skEditTriggers, 0, 0) \
  X(skWhileRuns, 1, 0) \
  X(skWhileInFront, 1, 0) \
  X(skWhileFullScreen, 1, 0) \
  X(skScheduleUntil, 1, 0) \
  X(skTriggerOffUntil, 1, 0) \
  X(skTriggerUnknown, 1, 1) \
  X(skSetByOrganization, 0, 0) \
  X(skPolicyIgnored, 1, 1) \
  X(skAddQuarterHour, 0, 0) \
  X(skAddHour, 0, 0) \
  X(skSettings, 0, 0) \
  X(skSettingsTitle, 0, 0) \
  X(skGeneral, 0, 0) \
  X(skHotkeys, 0, 0) \
  X(skLanguage, 0, 0) \
  X(skWindowsLanguage, 0, 0) \
  X(skTriggerBalloons, 0, 0) \
  X(skNextMode, 0, 0) \
  X(skNextModeAlso, 0, 0) \
  X(skHotkeyWorks, 0, 0) \
  X(skHotkeyHeld, 0, 0) \
  X(skHotkeyUnusable, 0, 0) \
  X(skHotkeyReserved, 0, 0) \
  X(skClear, 0, 0) \
  X(skAdd, 0, 0) \
  X(skRemove, 0, 0) \
  X(skOk, 0, 0) \
  X(skCancel, 0, 0) \
  X(skApply, 0, 0) \
  X(skListAwake, 0, 0) \
  X(skListScreen, 0, 0) \
  X(skListFront, 0, 0) \
  X(skSchedule, 0, 0) \
  X(skWeekdays, 0, 0) \
  X(skFileChanged, 0, 0) \
  X(skCannotUse, 1, 0) \
  X(skKeyTwice, 1, 1) \
  X(skMinutesShort, 1, 0) \
  X(skHoursShort, 1, 0) \
  X(skTimerPresets, 0, 0) \
  X(skRemindBefore, 1, 0) \
  X(skReminder, 1, 1) \
  X(skUntil, 0, 0) \
  X(skUntilPrompt, 0, 0) \
  X(skYes, 0, 0) \
  X(skClose, 0, 0)

enum TStrKey : std::uint32_t {
#define KIWO_STR_KEY(Key, TakesArg, Balloon) Key,
  KIWO_STR_KEYS(KIWO_STR_KEY)
#undef KIWO_STR_KEY
};
#define KIWO_STR_ONE(Key, TakesArg, Balloon) +1
inline constexpr std::size_t StrKeyCount = 0 KIWO_STR_KEYS(KIWO_STR_ONE);
#undef KIWO_STR_ONE
// Whether each text takes one "%s", and whether it is a balloon's.
#define KIWO_STR_ARG(Key, TakesArg, Balloon) TakesArg != 0,
inline constexpr std::array<bool, StrKeyCount> StrKeyTakesArg = {KIWO_STR_KEYS(KIWO_STR_ARG)};
#undef KIWO_STR_ARG
#define KIWO_STR_BALLOON(Key, TakesArg, Balloon) Balloon != 0,
inline constexpr std::array<bool, StrKeyCount> StrKeyIsBalloon = {KIWO_STR_KEYS(KIWO_STR_BALLOON)};
#undef KIWO_STR_BALLOON

using TTranslationTable = std::array<std::array<const char*, StrKeyCount>, LangCount>;

extern const std::array<const char*, LangCount> LangCodes;
// Each language by its own name, as a list of languages shows it.
extern const std::array<const char*, LangCount> LangOwnNames;
// Each key's enumerator as text, for the check's problem lines.
extern const std::array<const char*, StrKeyCount> StrKeyNames;
// The text of Key in Lang as stored (a line break as backslash and n).
const char* TranslatedText(std::size_t Lang, std::size_t Key);
// Every text as a table, for the check and the tests.
TTranslationTable TranslationTable();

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
std::string CheckStrings(const TTranslationTable& Table = TranslationTable());
// Checks, writes the dump at Path, and answers whether there were problems.
// A file error raises EKiwoFileError.
bool DumpStrings(const std::string& Path, const TTranslationTable& Table = TranslationTable());
