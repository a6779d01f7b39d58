// The popup menu on Win32: an HMENU built from the item tree when the menu
// opens, with the items its command ids stand for.
#pragma once

#include <windows.h>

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
