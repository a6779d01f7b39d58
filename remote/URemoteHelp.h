// What kiwo --help and kiwo --version print.
#pragma once

#include <string>

// Every option and exit status (unpacked at each call: asked once a run).
std::string RemoteHelpText();
// What fits a console of 25 rows with room to spare: what kiwo.com is, the
// tray program's name, and the commands most used.
extern const char* const RemoteShortHelpText;
// "kiwo VERSION", one line.
std::string VersionLine();
