// The six global hotkeys: their tables, the text grammar ("Ctrl+Shift+Alt+P"),
// and their registration on the tray controller's window through a seam.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gui/UPorts.h"
#include "power/UPowerBackend.h"

inline constexpr int HotkeyCount = 6;
inline constexpr int ModeHotkeyCount = 4;

// Indexed by hotkey id minus one: id 1 is element 0.
extern const std::array<const char*, HotkeyCount> HotkeyIniKeys;
extern const std::array<const char*, HotkeyCount> HotkeyDefaults;
// The modes of ids 1 to 4; ids 5 and 6 cycle and have no entry.
extern const std::array<TKiwoMode, ModeHotkeyCount> HotkeyModes;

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

// Registers each usable text of Texts (id order) under its id and returns
// the texts the system refused, as passed, joined by ", ". Empty and
// unparsable texts are skipped without a word.
std::string RegisterHotkeys(IHotkeyApi& Api, TWindowHandle Wnd, std::span<const std::string> Texts);
// Unregisters ids 1 to 6, whether registered or not.
void UnregisterHotkeys(IHotkeyApi& Api, TWindowHandle Wnd);
