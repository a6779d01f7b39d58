/*
 * Turns a tree of menu items into a Windows menu plus a list of the items that can be chosen, and
 * carries the chosen id back to its item. The list holds plain pointers, so the items must still
 * exist when DeliverPopupCommand runs. Apart from that, TMenuTheme looks up two uxtheme functions
 * once and uses them to switch menus between dark and light.
 */
#include "gui/UWin32Menu.h"

#include "common/UWin32Link.h"

#include <string>

#include "platform/UUtf16.h"

namespace {
// A menu caption: "&" would be taken as a mnemonic marker.
std::wstring MenuText(const std::string& Caption) {
  std::wstring text = Utf8ToWide(Caption);
  std::wstring out;
  for (wchar_t c : text) {
    // "R&D" becomes "R&&D", which Windows shows as "R&D".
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
      // Points into caption, which therefore lives until the item is inserted.
      info.dwTypeData = caption.data();
      if (!item->Items().empty()) {
        subMenu = BuildMenu(*item, Commands);
        if (!subMenu) return TUniqueMenu();
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = subMenu.Get();
      } else {
        Commands.push_back(item);
        // Ids start at 1, since 0 is what a dismissed menu returns. The list is shared by all
        // levels of the recursion, so an id is unique in the whole tree: the third item pushed
        // gets 3 and sits at index 2.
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
  // A build that fails halfway has pushed items already; without a menu they must not stay.
  if (!snapshot.Menu) snapshot.Commands.clear();
  return snapshot;
}

void DeliverPopupCommand(const TPopupSnapshot& Snapshot, UINT Command) {
  // Windows does not ask again whether the item's sub-menu is still
  // enabled: only the item's own state counts now (TMenuItem::Click).
  if (Command >= 1 && Command <= Snapshot.Commands.size()) Snapshot.Commands[Command - 1]->Click();
}

// Both pointers are set or neither is, so testing FSetMode alone is enough elsewhere.
TMenuTheme::TMenuTheme(TLookup Lookup, DWORD Build, bool HighContrast) {
  if (Build < 18362 || HighContrast || !Lookup) return;
  FARPROC setMode = Lookup(135);
  FARPROC flush = Lookup(136);
  if (setMode == nullptr || flush == nullptr) return;
  FSetMode = reinterpret_cast<TSetPreferredAppMode>(reinterpret_cast<void*>(setMode));
  FFlush = reinterpret_cast<TFlushMenuThemes>(reinterpret_cast<void*>(flush));
}

bool TMenuTheme::Follow(bool Light) {
  if (FSetMode == nullptr) return false;
  int mode = Light ? 3 : 2;
  // FMode starts at -1, so the first call sets the mode; after that only a change does, with the
  // flush following it.
  if (mode != FMode) {
    FSetMode(mode);
    FFlush();
    FMode = mode;
  }
  return true;
}

TMenuTheme& TMenuTheme::System() {
  // Windows' own build, which no compatibility shim hides.
  static TUniqueModule uxtheme = LoadSystemLibrary(L"uxtheme.dll");
  // Made after uxtheme and so destroyed before it: the module stays loaded for as long as the
  // pointers into it are kept.
  static TMenuTheme theme = [] {
    DWORD build = 0;
    using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto getVersion = reinterpret_cast<TRtlGetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // If the version cannot be read, build stays 0, which is below 18362 and leaves the switch
    // unused.
    if (getVersion != nullptr && getVersion(&version) == 0) build = version.dwBuildNumber;
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    bool high = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    HMODULE module = uxtheme.Get();
    return TMenuTheme(
        [module](WORD Ordinal) {
          return module == nullptr ? nullptr : GetProcAddress(module, MAKEINTRESOURCEA(Ordinal));
        },
        build, high);
  }();
  return theme;
}
