// The organization's on/off policies, read without the rest of the
// policies: kiwo.com asks whether the command line is allowed and links
// nothing of the settings, hotkeys or languages that the tray's reading
// checks values against.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/UPorts.h"

// A whole number as a REG_DWORD holds it, or as digits in a text (an
// administrator's REG_SZ "1"); nullopt for anything else.
std::optional<std::uint32_t> PolicyNumber(const TPolicyRaw& Raw);
// The flag Key as the tray takes it: the machine's usable value (0 or 1)
// over the user's; nullopt where neither sets one.
std::optional<bool> PolicyFlag(const std::vector<TPolicyRaw>& Machine, const std::vector<TPolicyRaw>& User,
                               const char* Key);
// AllowCommandLine: only 0 turns the command line off.
bool CommandLineAllowedBy(const std::vector<TPolicyRaw>& Machine, const std::vector<TPolicyRaw>& User);
