// How kiwo.com finds the settings a request is meant for and starts the
// tray beside it: detached, in its own folder, and never from a console
// that runs above the desktop's shell.
#pragma once

#include <string>
#include <vector>

// Run as administrator ("elevated") while the desktop's shell is not.
bool AboveTheShell();
// kiwo.exe beside this program, with --config Config when one is given.
bool StartKiwoExe(const std::string& Config);
// "--config PATH" before any "--", taken out of Args; empty when none.
std::string TakeConfig(std::vector<std::string>& Args);
