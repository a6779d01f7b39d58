#include "gui/UWin32Menu.h"

#include <string>

#include "platform/UUtf16.h"

namespace {
// A menu caption: "&" would be taken as a mnemonic marker.
std::wstring MenuText(const std::string& Caption) {
  std::wstring text = Utf8ToWide(Caption);
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

// Each sub-menu is owned until Windows takes it into its parent's item; one
// that is refused is freed with whatever was built, never leaked.
TUniqueMenu BuildMenu(const TMenuItem& Parent, std::vector<TMenuItem*>& Commands) {
  TUniqueMenu menu(CreatePopupMenu());
  if (!menu) return menu;
  UINT position = 0;
  for (TMenuItem* item : Parent.Items()) {
    if (!item->Visible) continue;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    std::wstring caption;
    TUniqueMenu subMenu;
    if (item->IsSeparator()) {
      info.fMask = MIIM_FTYPE;
      info.fType = MFT_SEPARATOR;
    } else {
      caption = MenuText(item->Caption);
      info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_ID;
      info.fType = item->RadioItem ? MFT_RADIOCHECK : MFT_STRING;
      info.fState = (item->Checked() ? MFS_CHECKED : 0u) | (item->Enabled ? 0u : MFS_DISABLED);
      info.dwTypeData = caption.data();
      if (!item->Items().empty()) {
        subMenu = BuildMenu(*item, Commands);
        if (!subMenu) return TUniqueMenu();
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = subMenu.Get();
      } else {
        Commands.push_back(item);
        info.wID = static_cast<UINT>(Commands.size());
      }
    }
    if (!InsertMenuItemW(menu.Get(), position++, TRUE, &info)) return TUniqueMenu();
    // Taken: destroyed with its parent from now on.
    subMenu.Release();
  }
  return menu;
}
}  // namespace

TPopupSnapshot BuildPopupSnapshot(const TMenuItem& Root) {
  TPopupSnapshot snapshot;
  snapshot.Menu = BuildMenu(Root, snapshot.Commands);
  if (!snapshot.Menu) snapshot.Commands.clear();
  return snapshot;
}

void DeliverPopupCommand(const TPopupSnapshot& Snapshot, UINT Command) {
  // Windows does not ask again whether the item's sub-menu is still
  // enabled: only the item's own state counts now (TMenuItem::Click).
  if (Command >= 1 && Command <= Snapshot.Commands.size()) Snapshot.Commands[Command - 1]->Click();
}
