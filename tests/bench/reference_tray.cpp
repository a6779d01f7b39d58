// The least a tray program of Kiwo's kind can do, as the yardstick of the
// footprint benchmark: a hidden window, six hotkeys, a popup menu and an icon.
#include <windows.h>
#include <shellapi.h>

namespace {
constexpr UINT TrayMessage = WM_APP + 1;
// Global because the window procedure needs it. It is filled only after the window exists, but
// before the icon that leads to it is added.
HMENU Menu = nullptr;

LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == TrayMessage && LOWORD(lParam) == WM_CONTEXTMENU) {
    SetForegroundWindow(wnd);
    TrackPopupMenuEx(Menu, TPM_RIGHTBUTTON, 0, 0, wnd, nullptr);
    return 0;
  }
  // Ends the message loop without destroying the window, so wnd is still valid when the icon is
  // removed after the loop. The footprint program closes its subject with this message.
  if (msg == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"ReferenceTrayWindow";
  RegisterClassExW(&wc);
  HWND wnd = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"Reference", WS_POPUP, 0, 0, 0,
                             0, nullptr, nullptr, instance, nullptr);
  const UINT keys[6] = {'P', 'S', 'A', 'H', VK_PAUSE, VK_OEM_3};
  const UINT mods[6] = {7, 7, 7, 7, 0, 1};
  // Entry i of both arrays makes one hotkey, with ids from 1 to 6. MOD_NOREPEAT keeps a held key
  // from firing again and again.
  for (int i = 0; i < 6; ++i) RegisterHotKey(wnd, i + 1, mods[i] | MOD_NOREPEAT, keys[i]);
  Menu = CreatePopupMenu();
  AppendMenuW(Menu, MF_STRING, 1, L"Off");
  AppendMenuW(Menu, MF_STRING, 2, L"Exit");
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = wnd;
  nid.uID = 1;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = TrayMessage;
  nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  lstrcpyW(nid.szTip, L"Reference");
  Shell_NotifyIconW(NIM_ADD, &nid);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // The shell finds the icon by window and id. Left in place, it would linger in the tray after
  // the program has gone.
  Shell_NotifyIconW(NIM_DELETE, &nid);
  return 0;
}
