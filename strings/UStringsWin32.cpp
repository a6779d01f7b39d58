/*
 * Supplies the Windows language id that LangFromLanguageId maps to a translation.
 */
#include <windows.h>

#include "strings/UStrings.h"

std::uint16_t SystemUILanguage() { return GetUserDefaultUILanguage(); }
