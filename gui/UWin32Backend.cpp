#include "gui/UWin32Backend.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <string>

#include "settings/UFileSystem.h"

namespace {
constexpr wchar_t WindowClassName[] = L"KiwoTrayWindow";
constexpr UINT TrayCallbackMessage = WM_APP + 1;
constexpr UINT TrayIconId = 1;
// Posted by the effective power mode's callback, which runs on a thread of
// the system's: the change is followed on the GUI thread.
constexpr UINT PowerModeChangedMessage = WM_APP + 2;
// From winnt.h, where they are declared for a library Kiwo does not link.
constexpr GUID AcDcPowerSource = {
    0x5d3e9a59, 0xe9d5, 0x4b00, {0xa6, 0xbd, 0xff, 0x34, 0xff, 0x51, 0x65, 0x48}};
constexpr GUID ActivePowerScheme = {
    0x31f9f286, 0x5084, 0x42fe, {0xb7, 0x20, 0x2b, 0x02, 0x64, 0x99, 0x37, 0x63}};
constexpr GUID BatteryPercentageRemaining = {
    0xa7ad8041, 0xb45a, 0x4cae, {0x87, 0xa3, 0xee, 0xcb, 0xb4, 0x68, 0xa9, 0xe1}};

// Fills a fixed-size field of the shell with as much of the text as it holds.
template <size_t Capacity>
void CopyCut(wchar_t (&Target)[Capacity], const std::string& Utf8) {
  std::wstring text = Utf8ToWideCut(Utf8, Capacity - 1);
  text.copy(Target, text.size());
  Target[text.size()] = L'\0';
}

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

HMENU BuildMenu(const TMenuItem& Parent, std::vector<TMenuItem*>& Commands) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  UINT position = 0;
  for (TMenuItem* item : Parent.Items()) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    std::wstring caption;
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
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = BuildMenu(*item, Commands);
      } else {
        Commands.push_back(item);
        info.wID = static_cast<UINT>(Commands.size());
      }
    }
    InsertMenuItemW(menu, position++, TRUE, &info);
  }
  return menu;
}

ATOM RegisterWindowClass(HINSTANCE Instance, WNDPROC Procedure) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Procedure;
  wc.hInstance = Instance;
  wc.lpszClassName = WindowClassName;
  return RegisterClassExW(&wc);
}
}  // namespace

TPopupSnapshot BuildPopupSnapshot(const TMenuItem& Root) {
  TPopupSnapshot snapshot;
  snapshot.Menu.Reset(BuildMenu(Root, snapshot.Commands));
  return snapshot;
}

void DeliverPopupCommand(const TPopupSnapshot& Snapshot, UINT Command) {
  // Windows does not ask again whether the item's sub-menu is still
  // enabled: only the item's own state counts now (TMenuItem::Click).
  if (Command >= 1 && Command <= Snapshot.Commands.size()) Snapshot.Commands[Command - 1]->Click();
}

TWin32Backend::TWin32Backend(HINSTANCE Instance, TShellNotify Shell)
    : FInstance(Instance), FShell(Shell), FClass(RegisterWindowClass(Instance, WindowProc), Instance) {
  // Explorer broadcasts this when the taskbar (re)starts; only a top-level
  // window hears it, which is why the form is not a message-only window.
  FTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
}

TWin32Backend::~TWin32Backend() {
  if (FComEntered) FOleLinks.CoUninitialize();
  if (FPowerModeRegistration != nullptr)
    FPowrprofLinks.PowerUnregisterFromEffectivePowerModeNotifications(FPowerModeRegistration);
}

IHotkeyApi& TWin32Backend::Hotkeys() { return Win32HotkeyApi(); }

TWindowHandle TWin32Backend::CreateFormWindow(TForm& Form) {
  FForm = &Form;
  // Hidden and a tool window: no taskbar button, never shown, but top-level
  // so that broadcasts reach it.
  HWND wnd = CreateWindowExW(WS_EX_TOOLWINDOW, WindowClassName, L"Kiwo", WS_POPUP, 0, 0, 0, 0,
                             nullptr, nullptr, FInstance, this);
  if (wnd == nullptr) {
    std::string reason = SystemErrorText(GetLastError());
    throw std::runtime_error("Could not create the Kiwo window: " + reason);
  }
  FWindow.Reset(wnd);
  FWnd = wnd;
  return reinterpret_cast<TWindowHandle>(wnd);
}

void TWin32Backend::DestroyFormWindow(TForm&, TWindowHandle Handle) {
  HWND wnd = reinterpret_cast<HWND>(Handle);
  for (auto& [timer, id] : FTimers) KillTimer(wnd, id);
  FTimers.clear();
  if (wnd == FWnd) {
    FWindow.Reset();
    FWnd = nullptr;
  }
  FForm = nullptr;
}

LRESULT CALLBACK TWin32Backend::WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(LParam);
    SetWindowLongPtrW(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TWin32Backend*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  return self->HandleMessage(Wnd, Msg, WParam, LParam);
}

void TWin32Backend::Dispatch(const std::function<void()>& Handler) {
  if (FForm != nullptr) FForm->Application().HandleEvent(Handler);
}

LRESULT TWin32Backend::HandleMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept {
  if (Msg == FTaskbarCreated && FTaskbarCreated != 0) {
    // Explorer restarted (or started late): the icon comes back as it was.
    FIconAdded = false;
    if (FTray != nullptr && FTray->Visible()) Dispatch([this] { AddIcon(); });
    return 0;
  }
  switch (Msg) {
    case WM_HOTKEY:
      if (FForm != nullptr) {
        TForm* form = FForm;
        Dispatch([form, WParam] { form->WMHotkey(static_cast<std::int64_t>(WParam)); });
      }
      return 0;
    case WM_TIMER: {
      // Found first, fired after: a tick may stop its own timer, which
      // changes FTimers.
      TTimer* fired = nullptr;
      for (auto& [timer, id] : FTimers) {
        if (id == WParam) fired = timer;
      }
      if (fired != nullptr) Dispatch([fired] { fired->Fire(); });
      return 0;
    }
    case TrayCallbackMessage:
      // NOTIFYICON_VERSION_4: the event in LOWORD(lParam), the anchor point
      // in wParam. A right click sends WM_RBUTTONUP and then WM_CONTEXTMENU;
      // the keyboard sends WM_CONTEXTMENU alone. Answering only the latter
      // opens the menu once, from the mouse and from the keyboard.
      if (LOWORD(LParam) == WM_CONTEXTMENU) {
        int x = GET_X_LPARAM(WParam);
        int y = GET_Y_LPARAM(WParam);
        Dispatch([this, x, y] { ShowPopupMenu(x, y); });
      }
      return 0;
    case WM_COPYDATA: {
      // From another program: length-checked here, judged by the form.
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(LParam);
      if (FForm == nullptr || data == nullptr || data->cbData > 4096 ||
          (data->cbData != 0 && data->lpData == nullptr))
        return 0;
      std::string bytes(static_cast<const char*>(data->lpData), data->cbData);
      std::uint64_t tag = data->dwData;
      TForm* form = FForm;
      std::int64_t answer = 0;
      Dispatch([form, tag, &bytes, &answer] { answer = form->CopyData(tag, bytes); });
      return static_cast<LRESULT>(answer);
    }
    case WM_WTSSESSION_CHANGE:
      if ((WParam == WTS_SESSION_LOCK || WParam == WTS_SESSION_UNLOCK) && FForm != nullptr) {
        TForm* form = FForm;
        bool locked = WParam == WTS_SESSION_LOCK;
        Dispatch([form, locked] { form->SessionLockChanged(locked); });
      }
      return 0;
    case WM_POWERBROADCAST:
      // A change of source is broadcast to every top-level window; the
      // registered settings add the battery's charge.
      if ((WParam == PBT_APMPOWERSTATUSCHANGE || WParam == PBT_POWERSETTINGCHANGE) &&
          FForm != nullptr) {
        TForm* form = FForm;
        Dispatch([form] { form->PowerStatusChanged(); });
      }
      return TRUE;
    case PowerModeChangedMessage:
      if (FForm != nullptr) {
        TForm* form = FForm;
        Dispatch([form] { form->PowerStatusChanged(); });
      }
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // never stand in the way of a logoff or a shutdown
    case WM_ENDSESSION:
      if (WParam && FForm != nullptr) {
        TForm* form = FForm;
        // ENDSESSION_CLOSEAPP: an installer's Restart Manager asks Kiwo to
        // close while the session goes on (an upgrade or an uninstall).
        // Kiwo must then end as Exit ends it, or it would run on with the
        // shut-down step behind it and nothing to undo a later plan switch.
        if ((static_cast<UINT>(LParam) & ENDSESSION_CLOSEAPP) != 0)
          Dispatch([form] { form->CloseRequested(); });
        else
          Dispatch([form] { form->EndSession(); });
      }
      return 0;
    case WM_CLOSE:
      if (FForm != nullptr) {
        TForm* form = FForm;
        Dispatch([form] { form->CloseRequested(); });
      }
      return 0;
    default:
      return DefWindowProcW(Wnd, Msg, WParam, LParam);
  }
}

void TWin32Backend::ShowPopupMenu(int X, int Y) {
  if (FTray == nullptr || FTray->PopUpMenu == nullptr || FWnd == nullptr) return;
  TPopupSnapshot menu = BuildPopupSnapshot(FTray->PopUpMenu->Items());
  if (!menu.Menu) return;
  // Without the foreground the menu would not close when the user clicks
  // elsewhere.
  SetForegroundWindow(FWnd);
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  flags |= GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  UINT command = static_cast<UINT>(TrackPopupMenuEx(menu.Menu.Get(), flags, X, Y, FWnd, nullptr));
  // Without a message after the menu, a second click on the icon would
  // open it and close it at once (the documented TrackPopupMenu remark).
  PostMessageW(FWnd, WM_NULL, 0, 0);
  // Already inside the window edge (ShowPopupMenu runs through Dispatch).
  DeliverPopupCommand(menu, command);
}

NOTIFYICONDATAW TWin32Backend::IconData(UINT Flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = FWnd;
  data.uID = TrayIconId;  // identified by window and id: a moved portable copy still works
  data.uFlags = Flags;
  data.uCallbackMessage = TrayCallbackMessage;
  if (FTray != nullptr) {
    data.hIcon = reinterpret_cast<HICON>(FTray->Icon());
    CopyCut(data.szTip, FTray->Hint());  // what the tray can hold, rather than failing
  }
  return data;
}

void TWin32Backend::AddIcon() {
  if (FWnd == nullptr && FForm != nullptr) FForm->Handle();
  // NIF_SHOWTIP: with NOTIFYICON_VERSION_4 the shell shows the standard tip
  // only when asked to; without it the icon would have no tip at all.
  NOTIFYICONDATAW data = IconData(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  // After an Explorer restart the shell may still know the icon: then
  // NIM_ADD fails and NIM_MODIFY brings it up to date.
  FIconAdded = FShell(NIM_ADD, &data) || FShell(NIM_MODIFY, &data);
  if (FIconAdded) {
    data.uVersion = NOTIFYICON_VERSION_4;
    FShell(NIM_SETVERSION, &data);
  }
}

void TWin32Backend::TrayShow(TTrayIcon& Tray) {
  FTray = &Tray;
  FForm = &Tray.Owner();
  AddIcon();
}

void TWin32Backend::TrayUpdate(TTrayIcon& Tray) {
  FTray = &Tray;
  FForm = &Tray.Owner();
  if (!FIconAdded) {
    AddIcon();
    return;
  }
  NOTIFYICONDATAW data = IconData(NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  if (!FShell(NIM_MODIFY, &data)) AddIcon();
}

void TWin32Backend::TrayHide(TTrayIcon& Tray) {
  if (FIconAdded) {
    NOTIFYICONDATAW data = IconData(0);
    FShell(NIM_DELETE, &data);
  }
  FIconAdded = false;
  if (FTray == &Tray) FTray = nullptr;
}

void TWin32Backend::TrayBalloon(TTrayIcon& Tray, const std::string& Title,
                                const std::string& Text) {
  FTray = &Tray;
  if (!FIconAdded) AddIcon();
  if (!FIconAdded) return;
  NOTIFYICONDATAW data = IconData(NIF_INFO);
  CopyCut(data.szInfoTitle, Title);
  CopyCut(data.szInfo, Text);
  data.dwInfoFlags = NIIF_NONE;
  // Ignored since Vista, where the user's accessibility setting decides how
  // long a notification stays; set for the systems that still read it.
  data.uTimeout = 3000;
  FShell(NIM_MODIFY, &data);
}

void TWin32Backend::TimerUpdate(TTimer& Timer) {
  auto it = FTimers.find(&Timer);
  if (!Timer.Enabled()) {
    if (it != FTimers.end()) {
      if (FWnd != nullptr) KillTimer(FWnd, it->second);
      FTimers.erase(it);
    }
    return;
  }
  FForm = &Timer.Owner();
  if (FWnd == nullptr) FForm->Handle();
  UINT_PTR id = it != FTimers.end() ? it->second : FNextTimerId++;
  // Setting an existing id again restarts it with the new interval.
  if (SetTimer(FWnd, id, Timer.Interval(), nullptr) != 0) FTimers[&Timer] = id;
}

int TWin32Backend::SmallIconSize() { return GetSystemMetrics(SM_CXSMICON); }

TIconHandle TWin32Backend::LoadIconFile(const std::string& Path, int Size) {
  HANDLE icon = LoadImageW(nullptr, Utf8ToWide(Path).c_str(), IMAGE_ICON, Size, Size,
                           LR_LOADFROMFILE);
  return reinterpret_cast<TIconHandle>(icon);
}

void TWin32Backend::DestroyIcon(TIconHandle Icon) {
  if (Icon != 0) ::DestroyIcon(reinterpret_cast<HICON>(Icon));
}

TModalResult TWin32Backend::MessageDlg(const std::string& Caption, const std::string& Msg,
                                       TMsgDlgType, unsigned) {
  // A second About from the menu while the first is open would stack boxes.
  if (FInModal) return mrNone;
  FInModal = true;
  std::wstring title = Utf8ToWide(Caption);
  std::wstring body = Utf8ToWide(Msg);
  int button = 0;
  // Common controls 6 (from the manifest) has the task dialog; looked up so
  // that a system without it still gets a plain box.
  if (!FComctlTried) {
    FComctlTried = true;
    FComctl = LoadSystemLibrary(L"comctl32.dll");
    FComctlLinks = TComctlLinks::Bind(FComctl.Get());
  }
  auto taskDialog = FComctlLinks.TaskDialogIndirect;
  if (FWnd != nullptr) SetForegroundWindow(FWnd);
  if (taskDialog != nullptr) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = FWnd;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_CLOSE_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_INFORMATION_ICON;
    config.pszContent = body.c_str();
    config.nDefaultButton = IDYES;
    if (FAILED(taskDialog(&config, &button, nullptr, nullptr))) button = 0;
  } else {
    button = MessageBoxW(FWnd, body.c_str(), title.c_str(),
                         MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND);
  }
  FInModal = false;
  if (button == IDYES) return mrYes;
  return button == 0 ? mrNone : mrClose;
}

void TWin32Backend::ShowError(const std::string& Caption, const std::string& Text) {
  MessageBoxW(FWnd, Utf8ToWide(Text).c_str(), Utf8ToWide(Caption).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool TWin32Backend::OpenURL(const std::string& Url) {
  // ShellExecuteW may hand the web site and the settings page to a COM shell
  // extension, which wants a single-threaded apartment on the calling
  // thread. Entered on the first use only: an idle Kiwo does not pay for COM.
  if (!FComTried) {
    FComTried = true;
    FOle32 = LoadSystemLibrary(L"ole32.dll");
    FOleLinks = TOleLinks::Bind(FOle32.Get());
    FComEntered = FOleLinks.CoInitializeEx != nullptr &&
                  SUCCEEDED(FOleLinks.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED |
                                                                  COINIT_DISABLE_OLE1DDE));
  }
  HINSTANCE result = ShellExecuteW(nullptr, nullptr, Utf8ToWide(Url).c_str(), nullptr, nullptr,
                                   SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool TWin32Backend::WatchSessionLock(TForm& Form) {
  if (FWatchingLock) return true;
  if (!FWtsapi) {
    FWtsapi = LoadSystemLibrary(L"wtsapi32.dll");
    FWtsLinks = TWtsLinks::Bind(FWtsapi.Get());
  }
  if (FWtsLinks.WTSRegisterSessionNotification == nullptr) return false;
  HWND wnd = reinterpret_cast<HWND>(Form.Handle());
  // RPC_S_INVALID_BINDING at logon, before the terminal services run.
  FWatchingLock = FWtsLinks.WTSRegisterSessionNotification(wnd, NOTIFY_FOR_THIS_SESSION) != 0;
  return FWatchingLock;
}

void TWin32Backend::UnwatchSessionLock(TForm& Form) {
  if (!FWatchingLock || !Form.HandleAllocated()) return;
  FWtsLinks.WTSUnRegisterSessionNotification(reinterpret_cast<HWND>(Form.Handle()));
  FWatchingLock = false;
}

void TWin32Backend::WatchPowerStatus(TForm& Form) {
  HWND wnd = reinterpret_cast<HWND>(Form.Handle());
  if (!FSourceNotify)
    FSourceNotify.Reset(RegisterPowerSettingNotification(wnd, &AcDcPowerSource, DEVICE_NOTIFY_WINDOW_HANDLE));
  if (!FChargeNotify)
    FChargeNotify.Reset(
        RegisterPowerSettingNotification(wnd, &BatteryPercentageRemaining, DEVICE_NOTIFY_WINDOW_HANDLE));
}

void TWin32Backend::UnwatchPowerStatus(TForm&) {
  FSourceNotify.Reset();
  FChargeNotify.Reset();
}

void TWin32Backend::WatchPowerChanges(TForm& Form, bool PowerMode) {
  HWND wnd = reinterpret_cast<HWND>(Form.Handle());
  if (!FPowerSourceNotify)
    FPowerSourceNotify.Reset(RegisterPowerSettingNotification(wnd, &AcDcPowerSource, DEVICE_NOTIFY_WINDOW_HANDLE));
  if (!FSchemeNotify)
    FSchemeNotify.Reset(RegisterPowerSettingNotification(wnd, &ActivePowerScheme, DEVICE_NOTIFY_WINDOW_HANDLE));
  if (!PowerMode || FPowerModeRegistration != nullptr || FPowrprof) return;
  FPowrprof = LoadSystemLibrary(L"powrprof.dll");
  FPowrprofLinks = TPowrprofLinks::Bind(FPowrprof.Get());
  if (FPowrprofLinks.PowerRegisterForEffectivePowerModeNotifications == nullptr ||
      FPowrprofLinks.PowerUnregisterFromEffectivePowerModeNotifications == nullptr)
    return;
  // EFFECTIVE_POWER_MODE_V2. The callback also runs once right away, which
  // only makes Kiwo look again.
  auto callback = [](int, void* Context) {
    PostMessageW(static_cast<HWND>(Context), PowerModeChangedMessage, 0, 0);
  };
  if (FAILED(FPowrprofLinks.PowerRegisterForEffectivePowerModeNotifications(2, callback, wnd,
                                                                            &FPowerModeRegistration)))
    FPowerModeRegistration = nullptr;
}

void TWin32Backend::UnwatchPowerChanges(TForm&) {
  FPowerSourceNotify.Reset();
  FSchemeNotify.Reset();
  // Waits for a callback under way; never called from inside one.
  if (FPowerModeRegistration != nullptr)
    FPowrprofLinks.PowerUnregisterFromEffectivePowerModeNotifications(FPowerModeRegistration);
  FPowerModeRegistration = nullptr;
}

void TWin32Backend::Run(TApplication&) {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void TWin32Backend::Terminate() { PostQuitMessage(0); }
