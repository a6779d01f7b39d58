#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

#include "common/UFlatMap.h"
#include "common/UText.h"
#include "common/UUniqueHandle.h"
#include "platform/UUtf16.h"

#include "platform/UPorts.h"

namespace {
class TWin32HotkeyApi final : public IHotkeyApi {
 public:
  bool RegisterHotKey(TWindowHandle Wnd, int Id, std::uint32_t Modifiers,
                      std::uint32_t Key) override {
    return ::RegisterHotKey(reinterpret_cast<HWND>(Wnd), Id, Modifiers, Key) != 0;
  }
  void UnregisterHotKey(TWindowHandle Wnd, int Id) override {
    ::UnregisterHotKey(reinterpret_cast<HWND>(Wnd), Id);
  }
};

class TWin32Clock final : public IClock {
 public:
  std::uint64_t GetTickCount64() override { return ::GetTickCount64(); }
  double Now() override {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return LocalTimeToDays(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                           t.wMilliseconds);
  }
  double UtcNow() override {
    SYSTEMTIME t;
    GetSystemTime(&t);
    return LocalTimeToDays(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                           t.wMilliseconds);
  }
  double LocalToUtc(double LocalDays) override {
    TCivilTime c = DaysToCivilTime(LocalDays);
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(c.Year);
    local.wMonth = static_cast<WORD>(c.Month);
    local.wDay = static_cast<WORD>(c.Day);
    local.wHour = static_cast<WORD>(c.Hour);
    local.wMinute = static_cast<WORD>(c.Minute);
    local.wSecond = static_cast<WORD>(c.Second);
    local.wMilliseconds = static_cast<WORD>(c.Millisecond);
    SYSTEMTIME utc{};
    // The zone's rules for that date, not today's offset.
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return LocalDays - (Now() - UtcNow());
    return LocalTimeToDays(utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
                           utc.wMilliseconds);
  }
};
class TWin32ProcessPort final : public IProcessPort {
 public:
  TProcessHandle OpenProcess(std::uint32_t Pid) override {
    // SYNCHRONIZE only: enough to wait for the end, nothing more. A process
    // that has ended opens as long as another program keeps a handle to it:
    // only one that still runs counts.
    // With the right to read its start time where Windows grants it.
    TUniqueProcess process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid));
    if (!process) process.Reset(::OpenProcess(SYNCHRONIZE, FALSE, Pid));
    if (!process || WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT) return 0;
    auto id = reinterpret_cast<TProcessHandle>(process.Get());
    FOpen[id] = std::move(process);
    return id;
  }
  TProcessHandle OpenProcessByName(const std::string& Name, std::uint32_t& Pid) override {
    std::wstring wanted = Utf8ToWide(Name);
    TUniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
      // Case folded as the file system folds it, beyond ASCII too.
      if (!SameFileName(entry.szExeFile, wanted.c_str())) continue;
      TProcessHandle process = OpenProcess(entry.th32ProcessID);
      if (process != 0) {
        Pid = entry.th32ProcessID;
        return process;
      }
    }
    return 0;
  }
  bool HasExited(TProcessHandle Process) override {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(Process), 0) == WAIT_OBJECT_0;
  }
  void CloseProcess(TProcessHandle Process) override { FOpen.erase(Process); }
  std::uint64_t StartTime(TProcessHandle Process) override {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(reinterpret_cast<HANDLE>(Process), &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }
  std::vector<std::string> RunningPrograms() override {
    std::vector<std::string> names;
    TUniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return names;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
      // The system's own processes (Idle, System) have no program to name.
      if (entry.th32ProcessID <= 4) continue;
      std::string name = WideToUtf8(entry.szExeFile);
      bool listed = false;
      for (const std::string& n : names) listed = listed || SameFileNameText(n, name);
      if (!listed) names.push_back(std::move(name));
    }
    return names;
  }
  bool MayNotOpen(std::uint32_t Pid) override {
    TUniqueProcess process(::OpenProcess(SYNCHRONIZE, FALSE, Pid));
    return !process && GetLastError() == ERROR_ACCESS_DENIED;
  }

 private:
  // Each handle's owner, closed when erased.
  TFlatMap<TProcessHandle, TUniqueProcess> FOpen;
};
}  // namespace

namespace {
constexpr wchar_t RunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class TWin32StartupEntries final : public IStartupEntries {
 public:
  bool Has(const std::string& Name) override {
    // The per-machine package's value in HKLM starts Kiwo for every user
    // (each may switch it off on the Startup Apps page): a second in HKCU
    // would start it twice.
    std::wstring name = Utf8ToWide(Name);
    return RegGetValueW(HKEY_CURRENT_USER, RunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS ||
           RegGetValueW(HKEY_LOCAL_MACHINE, RunKey, name.c_str(), RRF_RT_REG_SZ, nullptr,
                        nullptr, nullptr) == ERROR_SUCCESS;
  }
  bool Add(const std::string& Name, const std::string& Command) override {
    std::wstring value = Utf8ToWide(Command);
    return RegSetKeyValueW(HKEY_CURRENT_USER, RunKey, Utf8ToWide(Name).c_str(), REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  bool Remove(const std::string& Name) override {
    LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, RunKey, Utf8ToWide(Name).c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }
  std::string InstalledProgram() override {
    wchar_t value[32768];
    DWORD size = sizeof value;
    // The per-user package's record, else the per-machine one's.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Kiwo\\Installer", L"Program", RRF_RT_REG_SZ, nullptr, value,
                     &size) == ERROR_SUCCESS)
      return WideToUtf8(value);
    size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Kiwo\\Installer", L"Program",
                     RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS)
      return WideToUtf8(value);
    return std::string();
  }
};
}  // namespace

std::string ProcessFileName(std::uint32_t Pid) {
  TUniqueProcess process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid));
  if (!process) return std::string();
  wchar_t path[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  if (!QueryFullProcessImageNameW(process.Get(), 0, path, &size)) return std::string();
  std::wstring full(path, size);
  std::size_t slash = full.find_last_of(L"\\/");
  return WideToUtf8(slash == std::wstring::npos ? full : SubText(full, slash + 1));
}

namespace {
// The taskbar, the desktop, the overflow and Kiwo itself are never the
// program in front: a click on the tray icon makes the taskbar the
// foreground window.
bool ShellOrOwn(HWND Wnd) {
  if (Wnd == GetDesktopWindow()) return true;
  DWORD pid = 0;
  GetWindowThreadProcessId(Wnd, &pid);
  if (pid == GetCurrentProcessId()) return true;
  // The shell's process: the one of the desktop's shell window, or, where
  // no shell window is set, of the taskbar.
  DWORD shellPid = 0;
  HWND shell = GetShellWindow();
  if (shell == nullptr) shell = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (shell != nullptr) GetWindowThreadProcessId(shell, &shellPid);
  wchar_t name[64] = {};
  GetClassNameW(Wnd, name, 64);
  std::wstring cls = name;
  // "#32769": the desktop window itself, which some shells show as their
  // own top-level window.
  if (cls == L"#32769" || cls == L"Shell_TrayWnd" || cls == L"Shell_SecondaryTrayWnd" || cls == L"Progman" ||
      cls == L"WorkerW" ||
      cls == L"NotifyIconOverflowWindow" || cls == L"TopLevelWindowForOverflowXamlIsland")
    return true;
  return shellPid != 0 && pid == shellPid && cls != L"CabinetWClass";
}

// The foreground window, or when that is the shell's (the taskbar the user
// just clicked), the topmost ordinary window below it.
HWND FrontWindow() {
  HWND front = GetForegroundWindow();
  if (front != nullptr && !ShellOrOwn(front)) return front;
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    if (!IsWindowVisible(w) || IsIconic(w) || GetWindow(w, GW_OWNER) != nullptr) continue;
    if ((GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) continue;
    if (!ShellOrOwn(w)) return w;
  }
  return nullptr;
}

class TWin32DesktopPort final : public IDesktopPort {
 public:
  std::string FrontProgram() override {
    HWND front = FrontWindow();
    if (front == nullptr) return std::string();
    DWORD pid = 0;
    GetWindowThreadProcessId(front, &pid);
    return ProcessFileName(pid);
  }
  bool FrontFullScreen() override {
    // Windows' own answer where it has one: a full-screen program, a
    // Direct3D game, or presentation mode.
    QUERY_USER_NOTIFICATION_STATE state{};
    if (SUCCEEDED(SHQueryUserNotificationState(&state)) &&
        (state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE))
      return true;
    // Else the window in front covering its monitor, with no caption: a
    // maximized window covers it too where the taskbar hides itself or on
    // a monitor without one, and is no full-screen program.
    HWND front = FrontWindow();
    RECT rect;
    if (front == nullptr || !GetWindowRect(front, &rect)) return false;
    if ((GetWindowLongPtrW(front, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) return false;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(front, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
    const RECT& m = monitor.rcMonitor;
    return rect.left <= m.left && rect.top <= m.top && rect.right >= m.right && rect.bottom >= m.bottom;
  }
  std::vector<std::string> RunningAmong(const std::vector<std::string>& Names) override {
    std::vector<std::string> found;
    TUniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    std::vector<std::wstring> wanted;
    for (const std::string& name : Names) wanted.push_back(Utf8ToWide(name));
    std::vector<char> seen(Names.size(), 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!seen[i] && SameFileName(entry.szExeFile, wanted[i].c_str())) seen[i] = true;
      }
    }
    for (std::size_t i = 0; i < Names.size(); ++i) {
      if (seen[i]) found.push_back(Names[i]);
    }
    return found;
  }
};
}  // namespace

IDesktopPort& Win32DesktopPort() {
  static TWin32DesktopPort port;
  return port;
}

std::vector<TPolicyRaw> ReadPolicyValues(HKEY Key) {
  std::vector<TPolicyRaw> values;
  // Room for any text a policy of Kiwo's holds; a longer one is no value
  // Kiwo takes (ERROR_MORE_DATA: named, of no kind, so that it is ignored).
  std::wstring data;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    DWORD type = 0;
    data.assign(4096, L'\0');
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    LSTATUS status = RegEnumValueW(Key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                   &size);
    // Anything else ends the read: the key deleted under it answers
    // ERROR_KEY_DELETED for every index, and an index skipped on an error
    // would walk all 2^32 of them.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
    TPolicyRaw raw;
    raw.Name = WideToUtf8(std::wstring(name, std::min<DWORD>(nameLength, 255)));
    if (status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(DWORD)) {
      raw.Kind = TPolicyRaw::TKind::Number;
      std::memcpy(&raw.Number, data.data(), sizeof(DWORD));
    } else if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      raw.Kind = TPolicyRaw::TKind::Text;
      data.resize(size / sizeof(wchar_t));
      // Stored with or without its terminating NUL.
      while (!data.empty() && data.back() == L'\0') data.pop_back();
      raw.Text = WideToUtf8(data);
    }
    values.push_back(std::move(raw));
  }
  return values;
}

namespace {
class TWin32PolicyStore final : public IPolicyStore {
 public:
  std::vector<TPolicyRaw> Read(bool Machine) override {
    HKEY opened = nullptr;
    // The 64-bit view: where Group Policy writes, whichever the reader.
    if (RegOpenKeyExW(Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, PolicyKeyPath, 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
      return {};
    TUniqueRegistryKey key(opened);
    return ReadPolicyValues(key.Get());
  }
};
}  // namespace

IPolicyStore& Win32PolicyStore() {
  static TWin32PolicyStore store;
  return store;
}

IStartupEntries& Win32StartupEntries() {
  static TWin32StartupEntries entries;
  return entries;
}

IProcessPort& Win32ProcessPort() {
  static TWin32ProcessPort port;
  return port;
}

IHotkeyApi& Win32HotkeyApi() {
  static TWin32HotkeyApi api;
  return api;
}

IClock& Win32Clock() {
  static TWin32Clock clock;
  return clock;
}
