// The Settings window's hotkey boxes: a key pressed with its modifiers, the
// Win key included, is told to the model as "#MODIFIERS:KEY"; Esc gives the
// box back its value.
#include "gui/UWin32Sheet.h"

#include "platform/UUtf16.h"

using namespace Win32SheetControls;

void TWin32Sheet::Captured(HWND Box, UINT Key) {
  for (const TControl& c : FControls) {
    if (c.Window != Box) continue;
    UINT modifiers = 0;
    if (GetKeyState(VK_CONTROL) < 0) modifiers |= MOD_CONTROL;
    if (GetKeyState(VK_SHIFT) < 0) modifiers |= MOD_SHIFT;
    if (GetKeyState(VK_MENU) < 0) modifiers |= MOD_ALT;
    if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) modifiers |= MOD_WIN;
    // The keys as pressed ("#MODIFIERS:KEY"): the form names them as the
    // settings file spells them, and the box shows what it then holds.
    Edited(c.Field, "#" + std::to_string(modifiers) + ":" + std::to_string(Key));
    return;
  }
}

LRESULT CALLBACK TWin32Sheet::HotkeyProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  auto* self = reinterpret_cast<TWin32Sheet*>(GetPropW(Window, SheetProp));
  WNDPROC base = self != nullptr && self->FEditProc != nullptr ? self->FEditProc : DefWindowProcW;
  switch (Message) {
    case WM_GETDLGCODE: {
      // Every key is the box's while it has the focus, but Tab (which
      // moves on) and Enter alone (OK).
      auto* msg = reinterpret_cast<MSG*>(LParam);
      bool plain = GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0 && GetKeyState(VK_LWIN) >= 0 &&
                   GetKeyState(VK_RWIN) >= 0;
      if (msg != nullptr && plain && (msg->wParam == VK_TAB || msg->wParam == VK_RETURN)) break;
      return DLGC_WANTALLKEYS;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      if (self == nullptr) break;
      UINT key = static_cast<UINT>(WParam);
      if (key == VK_ESCAPE) {
        // Esc ends the capture: the box shows what it held.
        for (const TControl& c : self->FControls) {
          if (c.Window == Window) SetWindowTextW(Window, Utf8ToWide(self->FSheet.Field(c.Field)->Value).c_str());
        }
        return 0;
      }
      if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_LWIN || key == VK_RWIN ||
          key == VK_LSHIFT || key == VK_RSHIFT || key == VK_LCONTROL || key == VK_RCONTROL || key == VK_LMENU ||
          key == VK_RMENU)
        return 0;
      self->Captured(Window, key);
      return 0;
    }
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return 0;
    case WM_NCDESTROY:
      RemovePropW(Window, SheetProp);
      break;
    default:
      break;
  }
  return CallWindowProcW(base, Window, Message, WParam, LParam);
}
