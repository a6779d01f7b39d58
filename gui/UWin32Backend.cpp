#include "gui/UWin32Backend.h"

#include <algorithm>
#include <cwchar>

#include <commctrl.h>
#include <shellapi.h>

#include <cmath>
#include <string>

#include "remote/URemoteWin32.h"
#include "settings/UFileSystem.h"

namespace {
constexpr wchar_t WindowClassName[] = L"KiwoTrayWindow";

ATOM RegisterWindowClass(HINSTANCE Instance, WNDPROC Procedure) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Procedure;
  wc.hInstance = Instance;
  wc.lpszClassName = WindowClassName;
  return RegisterClassExW(&wc);
}
}  // namespace

TWin32Backend::TWin32Backend(HINSTANCE Instance, TShellNotify Shell, TChannelPeerQuery Peers)
    : FInstance(Instance),
      FClass(RegisterWindowClass(Instance, WindowProc), Instance),
      FTrayIcon(
          Shell, [this](bool Create) { return FormWindow(Create); },
          [this](TFunctionRef<void()> Handler) { Dispatch(Handler); },
          [this](TFunctionRef<void()> Loop) {
            // The menu in the taskbar's theme, where Windows lets it be.
            TMenuTheme::System().Follow(TaskbarLight());
            Modal(Loop);
          }),
      FChannel(Peers) {}

HWND TWin32Backend::FormWindow(bool Create) {
  if (Create && FWnd == nullptr && FForm != nullptr) FForm->Handle();
  return FWnd;
}

TWin32Backend::~TWin32Backend() { Unhook(); }

namespace {
// The one backend the hooks report to (a hook callback carries no context).
TWin32Backend* HookedBackend = nullptr;
// As often as the triggers take a snapshot of the processes.
constexpr ULONGLONG VerdictMilliseconds = 10000;

}  // namespace

void TWin32Backend::Unhook() {
  if (FFrontHook != nullptr) UnhookWinEvent(FFrontHook);
  if (FShowHook != nullptr) UnhookWinEvent(FShowHook);
  FFrontHook = nullptr;
  FShowHook = nullptr;
  if (HookedBackend == this) HookedBackend = nullptr;
}

void TWin32Backend::WatchDesktop(TForm& Form, bool Front, const std::vector<std::string>& Programs) {
  FForm = &Form;
  Unhook();
  FWatchedPrograms.clear();
  FVerdicts.clear();
  for (const std::string& name : Programs) FWatchedPrograms.push_back(Utf8ToWide(name));
  if (!Front && Programs.empty()) return;
  HookedBackend = this;
  constexpr DWORD flags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
  if (Front) FFrontHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, WinEvent, 0, 0, flags);
  if (!Programs.empty()) FShowHook = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, WinEvent, 0, 0, flags);
}

void CALLBACK TWin32Backend::WinEvent(HWINEVENTHOOK Hook, DWORD Event, HWND Wnd, LONG Object, LONG Child, DWORD,
                                      DWORD) {
  TWin32Backend* self = HookedBackend;
  if (self == nullptr || self->FForm == nullptr || Wnd == nullptr) return;
  TForm* form = self->FForm;
  if (Event == EVENT_SYSTEM_FOREGROUND && Hook == self->FFrontHook) {
    self->Dispatch([form] { form->DesktopChanged(false); });
    return;
  }
  // Only a top-level window of a watched program: a program starting is
  // one event among the many windows shown every second.
  // A program's main window is neither owned nor a tool window: menus,
  // tooltips, pop-ups and dialogs are, and are asked nothing.
  if (Event != EVENT_OBJECT_SHOW || Object != OBJID_WINDOW || Child != CHILDID_SELF) return;
  if (GetAncestor(Wnd, GA_ROOT) != Wnd || GetWindow(Wnd, GW_OWNER) != nullptr) return;
  if ((GetWindowLongPtrW(Wnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(Wnd, &pid);
  if (pid == 0) return;
  ULONGLONG now = GetTickCount64();
  if (now - self->FVerdictsSince >= VerdictMilliseconds) {
    self->FVerdicts.clear();
    self->FVerdictsSince = now;
  }
  auto known = std::find_if(self->FVerdicts.begin(), self->FVerdicts.end(),
                            [pid](const std::pair<DWORD, bool>& v) { return v.first == pid; });
  bool watched = false;
  if (known != self->FVerdicts.end()) {
    watched = known->second;
  } else {
    std::wstring program = Utf8ToWide(ProcessFileName(pid));
    for (const std::wstring& name : self->FWatchedPrograms)
      watched = watched || (!program.empty() && SameFileName(program, name.c_str()));
    self->FVerdicts.emplace_back(pid, watched);
  }
  if (watched) self->Dispatch([form] { form->DesktopChanged(true); });
}


TWindowHandle TWin32Backend::CreateFormWindow(TForm& Form) {
  FForm = &Form;
  // Hidden and a tool window: no taskbar button, never shown, but top-level
  // so that broadcasts reach it.
  HWND wnd = CreateWindowExW(WS_EX_TOOLWINDOW, WindowClassName, L"Kiwo", WS_POPUP, 0, 0, 0, 0,
                             nullptr, nullptr, FInstance, this);
  if (wnd == nullptr) {
    std::string reason = SystemErrorText(GetLastError());
    throw EKiwoError("Could not create the Kiwo window: " + reason);
  }
  FWindow.Reset(wnd);
  FWnd = wnd;
  return reinterpret_cast<TWindowHandle>(wnd);
}

void TWin32Backend::DestroyFormWindow(TForm&, TWindowHandle Handle) {
  HWND wnd = reinterpret_cast<HWND>(Handle);
  FTimers.KillAll(wnd);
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

void TWin32Backend::Dispatch(TFunctionRef<void()> Handler) {
  if (FForm != nullptr) FForm->Application().HandleEvent(Handler);
}

LRESULT TWin32Backend::HandleMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept {
  if (FTrayIcon.HandleMessage(Msg, WParam, LParam)) return 0;
  switch (Msg) {
    case WM_HOTKEY:
      if (FForm != nullptr) {
        TForm* form = FForm;
        Dispatch([form, WParam] { form->WMHotkey(static_cast<std::int64_t>(WParam)); });
      }
      return 0;
    case WM_TIMER: {
      if (WParam == ModalPollTimerId) {
        PollWaits();
        return 0;
      }
      // Found first, fired after: a tick may stop its own timer.
      if (TTimer* fired = FTimers.Fired(WParam)) Dispatch([fired] { fired->Fire(); });
      return 0;
    }
    case WM_WTSSESSION_CHANGE:
      if ((WParam == WTS_SESSION_LOCK || WParam == WTS_SESSION_UNLOCK) && FForm != nullptr) {
        TForm* form = FForm;
        bool locked = WParam == WTS_SESSION_LOCK;
        Dispatch([form, locked] { form->SessionLockChanged(locked); });
      }
      return 0;
    case WM_SETTINGCHANGE: {
      // The taskbar's theme (Settings > Personalization > Colors sends
      // "ImmersiveColorSet") or high contrast, switched on or off.
      const auto* area = reinterpret_cast<const wchar_t*>(LParam);
      bool theme = area != nullptr && std::wcscmp(area, L"ImmersiveColorSet") == 0;
      if ((theme || WParam == SPI_SETHIGHCONTRAST) && FForm != nullptr) {
        TForm* form = FForm;
        Dispatch([form] { form->ThemeChanged(); });
      }
      return 0;
    }
    case WM_TIMECHANGE:
      if (FForm != nullptr) {
        TForm* form = FForm;
        Dispatch([form] { form->TimeChanged(); });
      }
      return 0;
    case WM_POWERBROADCAST:
      if (WParam == PBT_APMRESUMEAUTOMATIC && FForm != nullptr) {
        TForm* form = FForm;
        Dispatch([form] { form->TimeChanged(); });
      }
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

void TWin32Backend::TimerUpdate(TTimer& Timer) {
  if (Timer.Enabled()) {
    FForm = &Timer.Owner();
    FormWindow(true);
  }
  FTimers.Update(Timer, FWnd);
}

void TWin32Backend::TrayShow(TTrayIcon& Tray) {
  FForm = &Tray.Owner();
  FTrayIcon.Show(Tray);
}

void TWin32Backend::TrayUpdate(TTrayIcon& Tray) {
  FForm = &Tray.Owner();
  FTrayIcon.Update(Tray);
}

void TWin32Backend::TrayHide(TTrayIcon& Tray) { FTrayIcon.Hide(Tray); }

void TWin32Backend::TrayBalloon(TTrayIcon& Tray, const std::string& Title, const std::string& Text) {
  FTrayIcon.Balloon(Tray, Title, Text);
}

int TWin32Backend::SmallIconSize() {
  // The size the taskbar draws its icons at on its own monitor (16, 20, 24,
  // 32 pixels…), which may not be the DPI Kiwo started with.
  TUserLinks user = TUserLinks::Bind();
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (taskbar != nullptr && user.GetDpiForWindow != nullptr && user.GetSystemMetricsForDpi != nullptr) {
    UINT dpi = user.GetDpiForWindow(taskbar);
    if (dpi != 0) return user.GetSystemMetricsForDpi(SM_CXSMICON, dpi);
  }
  return GetSystemMetrics(SM_CXSMICON);
}

bool TWin32Backend::TaskbarLight() {
  // High contrast: the glyph that reads on its window colour.
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
      (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0) {
    COLORREF window = GetSysColor(COLOR_WINDOW);
    return GetRValue(window) * 299 + GetGValue(window) * 587 + GetBValue(window) * 114 > 128000;
  }
  // Windows 10 1903 and later; none before, whose taskbar is dark.
  DWORD light = 0;
  DWORD size = sizeof light;
  return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                      L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) == ERROR_SUCCESS &&
         light != 0;
}

TIconHandle TWin32Backend::LoadIconFile(const std::string& Path, int Size) {
  HANDLE icon = LoadImageW(nullptr, Utf8ToWide(Path).c_str(), IMAGE_ICON, Size, Size,
                           LR_LOADFROMFILE);
  return reinterpret_cast<TIconHandle>(icon);
}

void TWin32Backend::DestroyIcon(TIconHandle Icon) {
  if (Icon != 0) ::DestroyIcon(reinterpret_cast<HICON>(Icon));
}

TModalResult TWin32Backend::MessageDlg(const std::string& Caption, const std::string& Msg, TMsgDlgType, unsigned,
                                       const std::vector<std::string>& Captions) {
  TModalResult result = mrNone;
  Modal([&] { result = FDialogs.MessageDlg(FWnd, Caption, Msg, Captions); });
  return result;
}

std::optional<unsigned> TWin32Backend::AskClockTime(const std::string& Caption, const std::string& Prompt,
                                                   const std::string& Cancel, unsigned Initial) {
  std::optional<unsigned> result;
  Modal([&] { result = FDialogs.AskClockTime(FWnd, Caption, Prompt, Cancel, Initial); });
  return result;
}

void TWin32Backend::ShowError(const std::string& Caption, const std::string& Text) {
  Modal([&] { FDialogs.ShowError(FWnd, Caption, Text); });
}

bool TWin32Backend::OpenURL(const std::string& Url) { return FDialogs.OpenURL(Url); }

bool TWin32Backend::WatchSessionLock(TForm& Form) {
  return FWatches.WatchSessionLock(reinterpret_cast<HWND>(Form.Handle()));
}

void TWin32Backend::UnwatchSessionLock(TForm& Form) {
  if (Form.HandleAllocated()) FWatches.UnwatchSessionLock(reinterpret_cast<HWND>(Form.Handle()));
}

void TWin32Backend::WatchPowerStatus(TForm& Form) {
  FWatches.WatchPowerStatus(reinterpret_cast<HWND>(Form.Handle()));
}

void TWin32Backend::UnwatchPowerStatus(TForm&) { FWatches.UnwatchPowerStatus(); }

void TWin32Backend::WatchPowerChanges(TForm& Form, bool PowerMode) {
  FWatches.WatchPowerChanges(reinterpret_cast<HWND>(Form.Handle()), PowerMode);
}

void TWin32Backend::UnwatchPowerChanges(TForm&) { FWatches.UnwatchPowerChanges(); }

void TWin32Backend::WatchFolder(TForm& Form, const std::string& Folder) {
  FForm = &Form;
  FFolderChange.Reset();
  if (Folder.empty()) return;
  // A save through a temporary and a rename changes a name; one in place
  // changes the size or the time.
  FFolderChange.Reset(FindFirstChangeNotificationW(
      Utf8ToWide(Folder).c_str(), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE));
}

namespace {
bool ArmRegistryWatch(HKEY Key, bool Subtree, HANDLE Event) {
  return RegNotifyChangeKeyValue(Key, Subtree ? TRUE : FALSE,
                                 REG_NOTIFY_CHANGE_NAME | (Subtree ? REG_NOTIFY_CHANGE_LAST_SET : 0), Event,
                                 TRUE) == ERROR_SUCCESS;
}
}  // namespace

void TWin32Backend::ArmPolicyWatch(TPolicyWatch& Watch, bool Machine, bool Reopen) {
  HKEY root = Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  for (TRegistryWatch* watch : {&Watch.Software, &Watch.Policies})
    if (!watch->Event) watch->Event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!Watch.Software.Event || !Watch.Policies.Event) return;
  // Software's own subkeys only (a vendor's key made or removed, rarely):
  // Software\Policies made, or deleted under a watch of its own. The key is
  // kept open between armings: closing a handle with a notification pending
  // signals its event, which would wake the loop for nothing.
  if (!Watch.Software.Key) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, L"Software", 0, KEY_NOTIFY | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
      Watch.Software.Key.Reset(key);
  }
  if (Watch.Software.Key && !ArmRegistryWatch(Watch.Software.Key.Get(), false, Watch.Software.Event.Get()))
    Watch.Software.Key.Reset();
  // Software\Policies and all below it: a policy key made or removed, a
  // value set. Two tries: a key deleted under its handle answers
  // ERROR_KEY_DELETED for good, and the watch starts over from its path.
  if (Reopen) Watch.Policies.Key.Reset();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Watch.Policies.Key) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(root, L"Software\\Policies", 0, KEY_NOTIFY | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
      Watch.Policies.Key.Reset(key);
    }
    if (ArmRegistryWatch(Watch.Policies.Key.Get(), true, Watch.Policies.Event.Get())) return;
    Watch.Policies.Key.Reset();
  }
}

void TWin32Backend::WatchPolicies(TForm& Form, bool On) {
  FPolicyForm = On ? &Form : nullptr;
  for (int i = 0; i < 2; ++i) {
    FPolicyWatches[i] = TPolicyWatch{};
    if (On) ArmPolicyWatch(FPolicyWatches[i], i == 0, true);
  }
}

void TWin32Backend::Terminate() { PostQuitMessage(0); }

bool TWin32Backend::ServeChannel(TForm& Form, bool On) {
  if (!On) {
    FChannel.Stop();
    return true;
  }
  TForm* form = &Form;
  TWin32Channel::TEvents events;
  events.Opened = [form](std::uint64_t Connection, const TChannelPeer& Peer) {
    form->Application().HandleEvent([&] { form->ChannelOpened(Connection, Peer); });
  };
  events.Message = [form](std::uint64_t Connection, const std::string& Bytes) {
    form->Application().HandleEvent([&] { form->ChannelMessage(Connection, Bytes); });
  };
  events.Closed = [form](std::uint64_t Connection) {
    form->Application().HandleEvent([&] { form->ChannelClosed(Connection); });
  };
  return FChannel.Start(ChannelPipeName(), std::move(events));
}
