// The popup menu on Win32: an HMENU built from the item tree when the menu
// opens, with the items its command ids stand for.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "common/UUniqueHandle.h"
#include "gui/UForms.h"

// A popup menu as Windows shows it: what changes in the tree while it is
// open does not reach it.
struct TPopupSnapshot {
  TUniqueMenu Menu;
  std::vector<TMenuItem*> Commands;
};
// Null Menu when Windows refused any part of it.
TPopupSnapshot BuildPopupSnapshot(const TMenuItem& Root);
// The click of the command the menu returned; 0 (dismissed) does nothing.
void DeliverPopupCommand(const TPopupSnapshot& Snapshot, UINT Command);

// Menus in the taskbar's theme where Windows has the switch. The menu mode
// functions of uxtheme.dll are undocumented: ordinal 135 sets the preferred
// mode (2 dark, 3 light) and 136 flushes the menus' theme, from Windows 10
// 1903 (build 18362), where they first mean that. Used only when both
// exist, the build is one of those, and high contrast is off; otherwise
// the menu stays light, without a word. (Wine's uxtheme has ordinals 1 to
// 109 and reports a Windows 10 build: the ordinals decide there.)
class TMenuTheme {
 public:
  using TLookup = TCallback<FARPROC(WORD Ordinal)>;
  // Lookup finds an ordinal of uxtheme; Build is Windows' build number.
  TMenuTheme(TLookup Lookup, DWORD Build, bool HighContrast);
  // Before a menu opens: dark on a dark taskbar, light on a light one.
  // False where the switch is not used.
  bool Follow(bool Light);
  bool Usable() const { return FSetMode != nullptr; }

  // The real one: uxtheme loaded from System32 on first use.
  static TMenuTheme& System();

 private:
  using TSetPreferredAppMode = int(WINAPI*)(int Mode);
  using TFlushMenuThemes = void(WINAPI*)();
  TSetPreferredAppMode FSetMode = nullptr;
  TFlushMenuThemes FFlush = nullptr;
  int FMode = -1;
};

