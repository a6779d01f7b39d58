// The platform ports the program logic reaches through the GUI backend: the
// hidden window's handle, global hotkey registration and the two clocks.
// Knows no modes and no settings, so that the component layer stays free of
// the program's own units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TWindowHandle = std::uintptr_t;

// The platform's register and unregister operations.
class IHotkeyApi {
 public:
  virtual ~IHotkeyApi() = default;
  // True when the system registered the combination.
  virtual bool RegisterHotKey(TWindowHandle Wnd, int Id, std::uint32_t Modifiers,
                              std::uint32_t Key) = 0;
  virtual void UnregisterHotKey(TWindowHandle Wnd, int Id) = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since the system started; wall-clock changes do not move it.
  virtual std::uint64_t GetTickCount64() = 0;
  // Local date and time as days since 1899-12-30.
  virtual double Now() = 0;
  // The same in UTC: what a countdown counts in, since the local clock
  // jumps at a change to or from summer time.
  virtual double UtcNow() = 0;
  // A local date and time (days) in UTC, by the time zone's rules for that
  // date: a time that comes twice (autumn) as its first occurrence, one that
  // never comes (spring) as standard time.
  virtual double LocalToUtc(double LocalDays) = 0;
};

// Processes a mode may be bound to. A process is held by its handle, not its
// number, so that a number the system gives to a new process cannot be
// mistaken for the old one.
using TProcessHandle = std::uintptr_t;
class IProcessPort {
 public:
  virtual ~IProcessPort() = default;
  // 0 when no such process runs (or it may not be watched).
  virtual TProcessHandle OpenProcess(std::uint32_t Pid) = 0;
  // The first running process of that executable name (ASCII case ignored),
  // and its number; 0 when none runs.
  virtual TProcessHandle OpenProcessByName(const std::string& Name, std::uint32_t& Pid) = 0;
  virtual bool HasExited(TProcessHandle Process) = 0;
  // A process of that number runs, but Windows refuses to let Kiwo watch
  // it (another user's, or one running as administrator).
  virtual bool MayNotOpen(std::uint32_t Pid) = 0;
  virtual void CloseProcess(TProcessHandle Process) = 0;
  // When the process started (100 ns since 1601), 0 where Windows does not
  // tell: with the PID, what names one process for good, since Windows
  // gives an ended process's number to a new one.
  virtual std::uint64_t StartTime(TProcessHandle Process) = 0;
  // The file names of the programs running now, each once, in the order
  // the snapshot walks them: what the Settings window offers to add.
  virtual std::vector<std::string> RunningPrograms() = 0;
};

// What the triggers look at on the desktop: the program in front and the
// programs that run.
class IDesktopPort {
 public:
  virtual ~IDesktopPort() = default;
  // The file name of the program whose window is in front; empty for none,
  // for the shell's own windows and for Kiwo.
  virtual std::string FrontProgram() = 0;
  // The window in front covers its whole monitor (a video, a slide show,
  // a game).
  virtual bool FrontFullScreen() = 0;
  // Those of Names (file names, case ignored) that run now: one process
  // snapshot.
  virtual std::vector<std::string> RunningAmong(const std::vector<std::string>& Names) = 0;
};

// The ports the tray controller uses, handed to it by the program entry:
// the real ones in kiwo.exe, fakes in the tests.
// The user's "Run" entries (HKCU\Software\Microsoft\Windows\CurrentVersion\Run),
// which the Startup Apps page lists and lets the user switch off.
class IStartupEntries {
 public:
  virtual ~IStartupEntries() = default;
  virtual bool Has(const std::string& Name) = 0;
  // False when it could not be written.
  virtual bool Add(const std::string& Name, const std::string& Command) = 0;
  // False when it stays.
  virtual bool Remove(const std::string& Name) = 0;
  // The kiwo.exe the installer put in place (HKCU\Software\Kiwo\Installer,
  // "Program", else the per-machine package's in HKLM); empty where none
  // was installed.
  virtual std::string InstalledProgram() = 0;
};

// A value under the policy key as the registry holds it.
struct TPolicyRaw {
  enum class TKind : std::uint8_t { Text, Number, Other };
  std::string Name;
  TKind Kind = TKind::Other;
  std::string Text;          // REG_SZ, REG_EXPAND_SZ (UTF-8)
  std::uint32_t Number = 0;  // REG_DWORD
};

// Where the policies are read: the registry on Windows, a fake in tests.
class IPolicyStore {
 public:
  virtual ~IPolicyStore() = default;
  // The values under Software\Policies\Kiwo of HKLM (Machine) or HKCU;
  // none when the key is missing or cannot be read.
  virtual std::vector<TPolicyRaw> Read(bool Machine) = 0;
};

struct TTrayPorts {
  IHotkeyApi& Hotkeys;
  IClock& Clock;
  IProcessPort& Processes;
  IStartupEntries& Startup;
  IDesktopPort& Desktop;
  IPolicyStore& Policies;
};

// Days since 1899-12-30 of a local civil date and time (proleptic
// Gregorian), the form Now answers in.
double LocalTimeToDays(int Year, unsigned Month, unsigned Day, unsigned Hour, unsigned Minute,
                       unsigned Second, unsigned Millisecond);
// The other way: the civil date and time of a number of days, to the
// millisecond.
struct TCivilTime {
  int Year;
  unsigned Month, Day, Hour, Minute, Second, Millisecond;
  friend bool operator==(const TCivilTime&, const TCivilTime&) = default;
};
TCivilTime DaysToCivilTime(double Days);

#ifdef _WIN32
// RegisterHotKey and UnregisterHotKey of user32.
IHotkeyApi& Win32HotkeyApi();
// GetTickCount64 and GetLocalTime.
IClock& Win32Clock();
// OpenProcess with SYNCHRONIZE, a process snapshot, WaitForSingleObject.
IProcessPort& Win32ProcessPort();
// GetForegroundWindow, its monitor, and a process snapshot.
IDesktopPort& Win32DesktopPort();
// The file name of a process's executable ("obs64.exe"); empty when it
// may not be read.
std::string ProcessFileName(std::uint32_t Pid);
// The values of HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
IStartupEntries& Win32StartupEntries();
// The values of Software\Policies\Kiwo in HKLM and HKCU.
IPolicyStore& Win32PolicyStore();
// Every value of an opened policy key, as far as the key lets itself be
// read (a key deleted while it is read ends the read).
std::vector<TPolicyRaw> ReadPolicyValues(struct HKEY__* Key);
// The path of the policy key under either root.
inline constexpr wchar_t PolicyKeyPath[] = L"Software\\Policies\\Kiwo";
#endif
