#include "strings/UStrings.h"

// The native build has no display language to follow.
std::uint16_t SystemUILanguage() { return 0x0409; }
