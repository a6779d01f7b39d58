// The six global hotkeys: their tables, the text grammar ("Ctrl+Shift+Alt+P"),
// and their registration on the tray controller's window through a seam.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/UPorts.h"
#include "power/UPowerBackend.h"

// What a hotkey does: toggle one mode, or step to the next.
enum class THotkeyAction { ToggleMode, CycleModes };

struct THotkey {
  int Id;               // registered under it; WM_HOTKEY brings it back
  const char* IniKey;   // its settings key
  const char* Default;  // its text when the key is absent
  THotkeyAction Action;
  TKiwoMode Mode;       // ToggleMode's mode
};

// The one table of hotkeys, in id order (1, 2, ...): adding a hotkey is a
// row here (and a line in the README's table, in the same order).
inline constexpr std::array<THotkey, 6> HotkeyTable = {{
    {1, "Hotkey.PowerSaver", "Ctrl+Shift+Alt+P", THotkeyAction::ToggleMode, kmPowerSaver},
    {2, "Hotkey.KeepScreenOn", "Ctrl+Shift+Alt+S", THotkeyAction::ToggleMode, kmKeepScreenOn},
    {3, "Hotkey.KeepPcAwake", "Ctrl+Shift+Alt+A", THotkeyAction::ToggleMode, kmKeepPcAwake},
    {4, "Hotkey.HighPerf", "Ctrl+Shift+Alt+H", THotkeyAction::ToggleMode, kmHighPerf},
    {5, "Hotkey.Cycle", "Pause", THotkeyAction::CycleModes, kmOff},
    {6, "Hotkey.Cycle2", "Alt+`", THotkeyAction::CycleModes, kmOff},
}};
inline constexpr int HotkeyCount = static_cast<int>(HotkeyTable.size());
// The row of an id, or null.
const THotkey* HotkeyById(std::int64_t Id);

inline constexpr std::uint32_t MOD_ALT_FLAG = 0x0001;
inline constexpr std::uint32_t MOD_CONTROL_FLAG = 0x0002;
inline constexpr std::uint32_t MOD_SHIFT_FLAG = 0x0004;
inline constexpr std::uint32_t MOD_WIN_FLAG = 0x0008;
inline constexpr std::uint32_t MOD_NOREPEAT_FLAG = 0x4000;

// The standard text-to-integer conversion: leading spaces or tabs, an
// optional sign, a base prefix ("$", "X" or "0X" for 16, "&" for 8, "%" for
// 2), digits, and nothing after them. False when the text is not exactly
// such a number or does not fit in 32 bits.
bool TextToInt(std::string_view Text, std::int32_t& Value);

// True when Text names a usable hotkey; Modifiers and Key then hold its
// Windows flags and virtual-key code.
bool ParseHotkey(std::string_view Text, std::uint32_t& Modifiers, std::uint32_t& Key);

// The text ParseHotkey reads back as Modifiers and Key ("Ctrl+Alt+K",
// "Win+F9", "Pause"), as a key pressed in the Settings window is written;
// empty for a key the settings file has no name for.
std::string HotkeyText(std::uint32_t Modifiers, std::uint32_t Key);
// Combinations Windows keeps for itself or that every user relies on
// (Alt+F4, Alt+Tab, Ctrl+Alt+Del, Win+L, F12 …): the Settings window
// refuses them rather than take them away from the desktop.
bool ReservedHotkey(std::uint32_t Modifiers, std::uint32_t Key);

// Registers each usable text of Texts (id order) under its id and returns
// the texts that do not work, as passed, joined by ", ": those the system
// refused, and those that do not parse unless NotUnderstood is given (then
// they go there, joined alike). Empty texts are skipped. Registered, when
// given, tells for each id whether its hotkey now works.
std::string RegisterHotkeys(IHotkeyApi& Api, TWindowHandle Wnd, std::span<const std::string> Texts,
                            std::array<bool, HotkeyCount>* Registered = nullptr,
                            std::string* NotUnderstood = nullptr);
// Unregisters ids 1 to 6, whether registered or not.
void UnregisterHotkeys(IHotkeyApi& Api, TWindowHandle Wnd);
