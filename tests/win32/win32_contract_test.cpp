// The GUI contract against the Win32 backend, under Wine: real windows,
// timers, message boxes and menus; the notification area is a recording
// shell that behaves as Explorer's does (an icon is added once, modified
// only while it exists) and notes any moment it held a freed icon.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>

#include "gui/UWin32Backend.h"
#include "remote/URemoteWin32.h"
#include "settings/UFileSystem.h"
#include "support/GuiBackendContract.h"
#include "support/TempDir.h"

namespace {
bool IconIsAlive(HICON Icon) {
  ICONINFO info{};
  if (Icon == nullptr || !GetIconInfo(Icon, &info)) return false;
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return true;
}

struct TShellIcon {
  HICON Icon = nullptr;
  std::wstring Tip;
};

struct TRecordingShell {
  std::map<std::pair<HWND, UINT>, TShellIcon> Icons;
  std::vector<std::pair<std::string, std::string>> Balloons;
  std::vector<DWORD> BalloonFlags;
  int FocusGiven = 0;
  bool HeldDestroyed = false;
};
TRecordingShell GShell;

void Apply(TShellIcon& Icon, const NOTIFYICONDATAW& Data) {
  if ((Data.uFlags & NIF_ICON) != 0) {
    // Whatever it showed until now must still have been alive.
    if (Icon.Icon != nullptr && !IconIsAlive(Icon.Icon)) GShell.HeldDestroyed = true;
    Icon.Icon = Data.hIcon;
    if (Icon.Icon != nullptr && !IconIsAlive(Icon.Icon)) GShell.HeldDestroyed = true;
  }
  if ((Data.uFlags & NIF_TIP) != 0) Icon.Tip = Data.szTip;
  if ((Data.uFlags & NIF_INFO) != 0) {
    GShell.Balloons.emplace_back(WideToUtf8(Data.szInfoTitle), WideToUtf8(Data.szInfo));
    GShell.BalloonFlags.push_back(Data.dwInfoFlags);
  }
}

BOOL WINAPI RecordingShellNotify(DWORD Message, PNOTIFYICONDATAW Data) {
  auto key = std::make_pair(Data->hWnd, Data->uID);
  auto it = GShell.Icons.find(key);
  switch (Message) {
    case NIM_ADD:
      if (it != GShell.Icons.end()) return FALSE;
      Apply(GShell.Icons[key], *Data);
      return TRUE;
    case NIM_MODIFY:
      if (it == GShell.Icons.end()) return FALSE;
      if (it->second.Icon != nullptr && !IconIsAlive(it->second.Icon)) GShell.HeldDestroyed = true;
      Apply(it->second, *Data);
      return TRUE;
    case NIM_DELETE:
      if (it == GShell.Icons.end()) return FALSE;
      if (it->second.Icon != nullptr && !IconIsAlive(it->second.Icon)) GShell.HeldDestroyed = true;
      GShell.Icons.erase(it);
      return TRUE;
    case NIM_SETVERSION:
      return it != GShell.Icons.end();
    case NIM_SETFOCUS:
      ++GShell.FocusGiven;
      return it != GShell.Icons.end();
    default:
      return FALSE;
  }
}

// Counts this process's dialog boxes from another thread and closes each
// after a quarter of a second, as a user would.
class TBoxWatcher {
 public:
  // A Windows thread, not std::thread: Kiwo builds with the win32 thread
  // model, whose standard library has no std::thread.
  TBoxWatcher() : FThread(CreateThread(nullptr, 0, Main, this, 0, nullptr)) {}
  ~TBoxWatcher() {
    FStop = true;
    WaitForSingleObject(FThread, INFINITE);
    CloseHandle(FThread);
  }
  int Seen() const { return FSeen.load(); }
  // While set, boxes stay open as long as a user leaves them.
  std::atomic<bool> HoldOpen{false};
  int MostAtOnce() const { return FMost.load(); }

 private:
  static BOOL CALLBACK Collect(HWND Wnd, LPARAM Param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(Wnd, &pid);
    wchar_t name[16];
    if (pid == GetCurrentProcessId() && IsWindowVisible(Wnd) &&
        GetClassNameW(Wnd, name, 16) != 0 && lstrcmpW(name, L"#32770") == 0)
      reinterpret_cast<std::vector<HWND>*>(Param)->push_back(Wnd);
    return TRUE;
  }
  void Run() {
    std::map<HWND, std::chrono::steady_clock::time_point> open;
    std::set<HWND> seen;
    while (!FStop) {
      std::vector<HWND> boxes;
      EnumWindows(Collect, reinterpret_cast<LPARAM>(&boxes));
      auto now = std::chrono::steady_clock::now();
      std::map<HWND, std::chrono::steady_clock::time_point> still;
      for (HWND box : boxes) {
        auto it = open.find(box);
        still[box] = it == open.end() ? now : it->second;
        seen.insert(box);
        if (!HoldOpen && now - still[box] > std::chrono::milliseconds(250))
          PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      }
      open = still;
      FSeen = static_cast<int>(seen.size());
      if (static_cast<int>(boxes.size()) > FMost) FMost = static_cast<int>(boxes.size());
      Sleep(10);
    }
  }

  std::atomic<bool> FStop{false};
  std::atomic<int> FSeen{0};
  std::atomic<int> FMost{0};
  HANDLE FThread;

  static DWORD WINAPI Main(void* Self) {
    static_cast<TBoxWatcher*>(Self)->Run();
    return 0;
  }
};

void DescribeMenu(HMENU Menu, const std::string& Indent, std::string& Out) {
  int count = GetMenuItemCount(Menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 255;
    GetMenuItemInfoW(Menu, static_cast<UINT>(i), TRUE, &info);
    if ((info.fType & MFT_SEPARATOR) != 0) {
      Out += Indent + "-\n";
      continue;
    }
    std::wstring caption;
    for (const wchar_t* c = text; *c != 0; ++c) {
      if (*c == L'&' && c[1] == L'&') ++c;  // "&&" stands for one "&"
      caption += *c;
    }
    bool off = (info.fState & (MFS_DISABLED | MFS_GRAYED)) != 0;
    Out += Indent + ((info.fState & MFS_CHECKED) != 0 ? "* " : "  ") + WideToUtf8(caption) +
           (off ? " (off)" : "") + (info.hSubMenu != nullptr ? " >" : "") + "\n";
    if (info.hSubMenu != nullptr) DescribeMenu(info.hSubMenu, Indent + "  ", Out);
  }
}

// Whether a user can reach the command in the menu: every row on the way,
// and the command's own, enabled when the menu was built.
bool Reachable(HMENU Menu, UINT Command) {
  int count = GetMenuItemCount(Menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_SUBMENU | MIIM_ID;
    GetMenuItemInfoW(Menu, static_cast<UINT>(i), TRUE, &info);
    bool enabled = (info.fState & (MFS_DISABLED | MFS_GRAYED)) == 0;
    if (info.hSubMenu != nullptr) {
      if (enabled && Reachable(info.hSubMenu, Command)) return true;
    } else if (info.wID == Command) {
      return enabled;
    }
  }
  return false;
}

class TWin32Harness final : public TBackendHarness {
 public:
  TWin32Harness() : FGui(GetModuleHandleW(nullptr), RecordingShellNotify) { GShell = TRecordingShell(); }
  IGuiBackend& Backend() override { return FGui; }
  void Pump(unsigned Ms) override {
    DWORD end = GetTickCount() + Ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(5);
    }
  }
  bool TrayShown() override { return !GShell.Icons.empty(); }
  std::string TrayTip() override {
    return GShell.Icons.empty() ? std::string() : WideToUtf8(GShell.Icons.begin()->second.Tip);
  }
  std::vector<std::pair<std::string, std::string>> Balloons() override { return GShell.Balloons; }
  bool ShellHeldADestroyedIcon() override {
    for (const auto& [key, icon] : GShell.Icons) {
      if (icon.Icon != nullptr && !IconIsAlive(icon.Icon)) GShell.HeldDestroyed = true;
    }
    return GShell.HeldDestroyed;
  }
  bool IconAlive(TIconHandle Icon) override { return IconIsAlive(reinterpret_cast<HICON>(Icon)); }
  std::string IconFile() override {
    std::string path = FTmp.File("test.ico");
    WriteFileText(path, TestIconBytes());
    return path;
  }
  std::string OpenMenu(TMenuItem& Root) override {
    FMenu = BuildPopupSnapshot(Root);
    std::string out;
    DescribeMenu(FMenu.Menu.Get(), "", out);
    return out;
  }
  void Choose(TMenuItem& Item) override {
    for (std::size_t i = 0; i < FMenu.Commands.size(); ++i) {
      UINT command = static_cast<UINT>(i + 1);
      if (FMenu.Commands[i] == &Item && Reachable(FMenu.Menu.Get(), command))
        App->HandleEvent([&] { DeliverPopupCommand(FMenu, command); });
    }
  }
  int ErrorBoxes() override { return FBoxes.Seen(); }
  int MostBoxesAtOnce() override { return FBoxes.MostAtOnce(); }
  void ShellRestarts(TForm& Form, bool IconLost) override {
    if (IconLost) GShell.Icons.clear();
    SendMessageW(Window(Form), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  }
  // The program runs on a thread of its own, as another process would,
  // while this thread runs the tray's loop.
  std::vector<std::string> ChannelClient(const std::vector<std::string>& Steps) override {
    struct TRun {
      std::vector<std::string> Steps;
      std::vector<std::string> Noted;
    } run{Steps, {}};
    auto client = [](LPVOID Parameter) -> DWORD {
      auto& r = *static_cast<TRun*>(Parameter);
      std::wstring name = ChannelPipeName();
      HANDLE pipe = INVALID_HANDLE_VALUE;
      for (int i = 0; i < 20 && pipe == INVALID_HANDLE_VALUE; ++i) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) Sleep(50);
      }
      if (pipe == INVALID_HANDLE_VALUE) {
        r.Noted.push_back("no tray");
        return 0;
      }
      DWORD mode = PIPE_READMODE_MESSAGE;
      SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
      for (const std::string& step : r.Steps) {
        DWORD n = 0;
        if (step.rfind("send ", 0) == 0) {
          WriteFile(pipe, step.data() + 5, static_cast<DWORD>(step.size() - 5), &n, nullptr);
        } else if (step == "read") {
          std::string got;
          for (int i = 0; i < 100; ++i) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
              got = "broken";
              break;
            }
            if (available > 0) {
              std::string buffer(available, '\0');
              ReadFile(pipe, buffer.data(), available, &n, nullptr);
              got = "got " + buffer.substr(0, n);
              break;
            }
            Sleep(10);
          }
          if (!got.empty()) r.Noted.push_back(got);
        } else if (step == "hangup") {
          CloseHandle(pipe);
          pipe = INVALID_HANDLE_VALUE;
        }
      }
      if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
      return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, client, &run, 0, nullptr);
    // The loop runs until the program is done, and a moment more for its
    // end to be heard.
    static HANDLE done;
    done = thread;
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR Id, DWORD) {
      if (WaitForSingleObject(done, 0) != WAIT_OBJECT_0) return;
      KillTimer(nullptr, Id);
      SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR Last, DWORD) {
        KillTimer(nullptr, Last);
        PostQuitMessage(0);
      });
    });
    FGui.Run(*App);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return run.Noted;
  }
  void EndSession(TForm& Form, bool CloseApp) override {
    SendMessageW(Window(Form), WM_QUERYENDSESSION, 0, CloseApp ? ENDSESSION_CLOSEAPP : ENDSESSION_LOGOFF);
    SendMessageW(Window(Form), WM_ENDSESSION, TRUE, CloseApp ? ENDSESSION_CLOSEAPP : ENDSESSION_LOGOFF);
  }
  IPolicyStore& Policies() override { return Win32PolicyStore(); }
  double UtcNow() override { return Win32Clock().UtcNow(); }
  // The helper beside this program, sleeping (kiwoctl sleep SECONDS PIDFILE).
  std::uintptr_t StartProcess() override {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, length);
    folder.resize(folder.rfind(L'\\') + 1);
    std::string pidFile = FTmp.File("sleeper" + std::to_string(FProcesses.size()) + ".pid");
    std::wstring line = L"\"" + folder + L"kiwoctl.exe\" sleep 60 \"" + std::wstring(pidFile.begin(), pidFile.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info))
      return 0;
    CloseHandle(info.hThread);
    FProcesses.push_back(info.hProcess);
    return reinterpret_cast<std::uintptr_t>(info.hProcess);
  }
  void EndProcess(std::uintptr_t Process) override { TerminateProcess(reinterpret_cast<HANDLE>(Process), 0); }
  void SetUserPolicy(const std::string& Name, std::optional<std::uint32_t> Value) override {
    std::wstring name(Name.begin(), Name.end());
    if (Value) {
      DWORD data = *Value;
      RegSetKeyValueW(HKEY_CURRENT_USER, PolicyKeyPath, name.c_str(), REG_DWORD, &data, sizeof data);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, PolicyKeyPath, name.c_str());
    }
    FPolicyKeyMade = true;
  }
  void RemoveUserPolicies() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Policies"); }
  // An error box of the backend's, held open for a second and a half: Act
  // runs from a timer its loop dispatches.
  void WhileBoxOpen(const std::function<void()>& Act) override {
    static std::function<void()> act;
    static TBoxWatcher* boxes = nullptr;
    act = Act;
    boxes = &FBoxes;
    FBoxes.HoldOpen = true;
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR Id, DWORD) {
      KillTimer(nullptr, Id);
      act();
    });
    SetTimer(nullptr, 0, 1500, [](HWND, UINT, UINT_PTR Id, DWORD) {
      KillTimer(nullptr, Id);
      boxes->HoldOpen = false;
    });
    FGui.ShowError("Kiwo", "box");
    FBoxes.HoldOpen = false;
  }
  ~TWin32Harness() override {
    // Only the processes it started.
    for (HANDLE process : FProcesses) {
      TerminateProcess(process, 0);
      CloseHandle(process);
    }
    // The prefix is shared by the other tests of this run.
    if (FPolicyKeyMade) RegDeleteTreeW(HKEY_CURRENT_USER, PolicyKeyPath);
  }
  // The backend's own loop, Run, for about a second and a half: Act runs
  // from a timer once the loop waits.
  void RunLoop(const std::function<void()>& Act) override {
    static std::function<void()> act;
    act = Act;
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR Id, DWORD) {
      KillTimer(nullptr, Id);
      act();
    });
    SetTimer(nullptr, 0, 1500, [](HWND, UINT, UINT_PTR Id, DWORD) {
      KillTimer(nullptr, Id);
      PostQuitMessage(0);
    });
    FGui.Run(*App);
  }

 private:
  static HWND Window(TForm& Form) { return reinterpret_cast<HWND>(Form.Handle()); }

  TTempDir FTmp;
  TWin32Backend FGui;
  TPopupSnapshot FMenu;
  TBoxWatcher FBoxes;
  bool FPolicyKeyMade = false;
  std::vector<HANDLE> FProcesses;
};
}  // namespace

KIWO_BACKEND_CONTRACT(Win32, TNamedHarness{"Win32", [] {
                        return std::unique_ptr<TBackendHarness>(new TWin32Harness);
                      }});

namespace {
// The icon as the keyboard reaches it: Enter or Space on it (NIN_KEYSELECT)
// opens the menu once, though the shell sends Enter's twice; Esc gives the
// focus back to the notification area. Balloons keep the quiet hours.
TEST(Win32TrayKeyboardTest, EnterOpensTheMenuOnceAndEscGivesTheFocusBack) {
  GShell = TRecordingShell();
  TWin32Backend gui(GetModuleHandleW(nullptr), RecordingShellNotify);
  TApplication app(gui);
  TForm* form = app.CreateForm<TForm>();
  TPopupMenu* menu = form->Create<TPopupMenu>();
  TMenuItem* off = menu->NewItem();
  off->Caption = "Off";
  menu->Items().Add(off);
  int opened = 0;
  menu->OnPopup = [&opened] { ++opened; };
  TTrayIcon* tray = form->Create<TTrayIcon>();
  tray->PopUpMenu = menu;
  tray->Show();
  HWND wnd = reinterpret_cast<HWND>(form->Handle());
  // Esc, as the user presses it once the menu is open.
  SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR Id, DWORD) {
    KillTimer(nullptr, Id);
    EndMenu();
  });
  SendMessageW(wnd, TrayCallbackMessage, MAKEWPARAM(700, 580), MAKELPARAM(NIN_KEYSELECT, 0));
  SendMessageW(wnd, TrayCallbackMessage, MAKEWPARAM(700, 580), MAKELPARAM(NIN_KEYSELECT, 0));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(GShell.FocusGiven, 1);
  tray->BalloonTitle = "Kiwo";
  tray->BalloonHint = "quiet";
  tray->ShowBalloonHint();
  ASSERT_EQ(GShell.BalloonFlags.size(), 1u);
  EXPECT_NE(GShell.BalloonFlags[0] & NIIF_RESPECT_QUIET_TIME, 0u);
}
}  // namespace
