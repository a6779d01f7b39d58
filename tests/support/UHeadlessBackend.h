// A backend without a screen, for the tests: it records the tray's icon, tip
// and balloons, the shell opens and the boxes, and lets a test click a menu
// item, fire the timer, deliver a hotkey id, answer the About box and set
// both clocks.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/UText.h"
#include "gui/UGuiBackend.h"
#include "remote/UChannel.h"
#include "support/FakeHotkeyApi.h"

// Processes the test starts and ends.
// The user's Run entries, as a map.
class TFakeStartupEntries final : public IStartupEntries {
 public:
  std::map<std::string, std::string> Values;
  bool Has(const std::string& Name) override { return Values.count(Name) != 0; }
  bool Add(const std::string& Name, const std::string& Command) override {
    Values[Name] = Command;
    return true;
  }
  bool Remove(const std::string& Name) override {
    Values.erase(Name);
    return true;
  }
  std::string Installed;
  std::string InstalledProgram() override { return Installed; }
};

class TFakeProcesses final : public IProcessPort {
 public:
  std::map<std::uint32_t, std::string> Running;  // pid to executable name
  std::map<TProcessHandle, std::uint32_t> Open;
  // Running, but another user's: Windows refuses the handle.
  std::set<std::uint32_t> Denied;
  void End(std::uint32_t Pid) {
    Running.erase(Pid);
    std::vector<TProcessHandle> ended;
    for (const auto& [handle, pid] : Open) {
      if (pid == Pid && FEnded.insert(handle).second) ended.push_back(handle);
    }
    // Windows signals each handle of the process: a wait on one ends.
    if (OnEnded)
      for (TProcessHandle handle : ended) OnEnded(handle);
  }
  std::function<void(TProcessHandle)> OnEnded;
  // The system gives an ended process's number to a new one, which
  // started later.
  void Reuse(std::uint32_t Pid, const std::string& Name) {
    Running[Pid] = Name;
    ++Generation[Pid];
  }
  std::map<std::uint32_t, std::uint64_t> Generation;
  TProcessHandle OpenProcess(std::uint32_t Pid) override {
    if (Running.count(Pid) == 0 || Denied.count(Pid) != 0) return 0;
    Open[FNext] = Pid;
    FStarted[FNext] = StartOf(Pid);
    return FNext++;
  }
  // A process's start as Windows would tell it: its number and how many
  // processes had that number before it.
  std::uint64_t StartOf(std::uint32_t Pid) { return (std::uint64_t{Pid} << 20) + Generation[Pid] + 1; }
  std::uint64_t StartTime(TProcessHandle Process) override {
    auto found = FStarted.find(Process);
    return found == FStarted.end() ? 0 : found->second;
  }
  std::vector<std::string> RunningPrograms() override {
    std::vector<std::string> names;
    for (const auto& [pid, name] : Running) {
      bool listed = false;
      for (const std::string& n : names) listed = listed || SameFileNameText(n, name);
      if (!listed) names.push_back(name);
    }
    return names;
  }
  TProcessHandle OpenProcessByName(const std::string& Name, std::uint32_t& Pid) override {
    for (const auto& [pid, name] : Running) {
      // Case folded, as Windows folds a file name; one that may not be
      // opened is passed over for the next of that name, as the snapshot's
      // walk does.
      if (!SameFileNameText(name, Name)) continue;
      if (TProcessHandle handle = OpenProcess(pid)) {
        Pid = pid;
        return handle;
      }
    }
    return 0;
  }
  // The handle keeps the process it was opened for: a number given again
  // to a new process does not bring the old one back.
  bool HasExited(TProcessHandle Process) override {
    return Open.count(Process) == 0 || FEnded.count(Process) != 0;
  }
  void CloseProcess(TProcessHandle Process) override { Open.erase(Process); }
  bool MayNotOpen(std::uint32_t Pid) override { return Running.count(Pid) != 0 && Denied.count(Pid) != 0; }

 private:
  TProcessHandle FNext = 0x700;
  std::set<TProcessHandle> FEnded;
  std::map<TProcessHandle, std::uint64_t> FStarted;
};

// The desktop, set by the test: the program in front, whether it covers
// its monitor; what runs is the processes' list.
class TFakeDesktop final : public IDesktopPort {
 public:
  explicit TFakeDesktop(TFakeProcesses& Processes) : FProcesses(Processes) {}
  std::string Front;
  bool FullScreen = false;
  int Snapshots = 0;
  std::string FrontProgram() override { return Front; }
  bool FrontFullScreen() override { return FullScreen && !Front.empty(); }
  std::vector<std::string> RunningAmong(const std::vector<std::string>& Names) override {
    ++Snapshots;
    std::vector<std::string> found;
    for (const std::string& wanted : Names) {
      for (const auto& [pid, name] : FProcesses.Running) {
        if (SameFileNameText(name, wanted)) {
          found.push_back(wanted);
          break;
        }
      }
    }
    return found;
  }

 private:
  TFakeProcesses& FProcesses;
};

// The policies under Software\Policies\Kiwo, set by the test.
class TFakePolicyStore final : public IPolicyStore {
 public:
  std::vector<TPolicyRaw> Machine;
  std::vector<TPolicyRaw> User;
  // Called at each read, before it answers: a test writes a policy there,
  // as Group Policy may while Kiwo reads.
  std::function<void()> OnRead;
  std::vector<TPolicyRaw> Read(bool OfMachine) override {
    if (OnRead) OnRead();
    return OfMachine ? Machine : User;
  }
};

// The clocks, set by the test.
class TFakeClock final : public IClock {
 public:
  std::uint64_t Ticks = 1'000'000;
  double LocalNow = 46000.5;  // a day in 2025, noon
  // The time zone: local time minus UTC, in days, at a local time; a time
  // that comes twice as its first occurrence, one that never comes as
  // standard time, as Windows reads them. UTC itself by default.
  std::function<double(double)> ZoneOffset = [](double) { return 0.0; };
  std::uint64_t GetTickCount64() override { return Ticks; }
  double Now() override { return LocalNow; }
  // In the second pass of a repeated hour the offset is the standard one,
  // which ZoneOffset (the first occurrence's) does not tell: the test adds
  // the difference here.
  double SecondPassShift = 0.0;
  double UtcNow() override { return LocalNow - ZoneOffset(LocalNow) + SecondPassShift; }
  double LocalToUtc(double LocalDays) override { return LocalDays - ZoneOffset(LocalDays); }
};

class THeadlessBackend final : public IGuiBackend {
 public:
  struct TBalloon {
    std::string Title;
    std::string Text;
    friend bool operator==(const TBalloon&, const TBalloon&) = default;
  };

  // What the tray shows while the icon is in the notification area.
  bool TrayVisible = false;
  std::string TrayTip;
  std::string TrayIconPath;  // the file the shown icon came from
  std::vector<TBalloon> Balloons;
  std::vector<std::string> OpenedUrls;
  std::vector<std::string> Errors;
  std::vector<std::string> Dialogs;  // the texts of the message boxes shown
  TModalResult DialogAnswer = mrClose;
  int IconLoads = 0;
  int LiveIcons = 0;
  // The tray held an icon handle that had been destroyed: a fault, as the
  // shell would draw a freed icon.
  bool ShowedDestroyedIcon = false;
  // Runs inside a modal box's loop while it is open, as Windows' own loop
  // runs while the box waits for the user.
  std::function<void()> WhileModal;
  // Modal boxes (error, message) open at once now, and the most ever.
  int ModalDepth = 0;
  int MostModalAtOnce = 0;
  bool Terminated = false;

  // The ports it hands out, for the test to set and read.
  TFakeClock ClockPort;
  TFakeProcesses ProcessPort;
  TFakeStartupEntries StartupPort;
  TFakeHotkeyApi HotkeyPort;
  TFakeDesktop DesktopPort{ProcessPort};
  TFakePolicyStore PolicyPort;

  // Driving the program as a user would.
  void DeliverHotkey(TForm& Form, std::int64_t Id);
  void FireTimer(TForm& Form);
  // What a message loop would deliver in Ms: the running timer's ticks.
  void Pump(unsigned Ms);
  bool IconAlive(TIconHandle Icon) const { return FIconFiles.count(Icon) != 0; }
  bool TimerRunning() const { return FTimer != nullptr; }
  // A popup menu is a snapshot built when it opens: what could be clicked
  // then. A click chosen from it arrives later, whatever changed meanwhile
  // (a hotkey, a tick), and Windows does not ask again whether the item's
  // sub-menu is still enabled; only the item's own state counts then.
  using TMenuSnapshot = std::vector<TMenuItem*>;
  TMenuSnapshot OpenMenu(TMenuItem& Root);
  void Choose(const TMenuSnapshot& Menu, TMenuItem& Item);
  // Opens the menu that holds the item and chooses it at once.
  void Click(TMenuItem& Item);
  // The user clicks the balloon shown last (NIN_BALLOONUSERCLICK).
  void ClickBalloon();
  void LogOff(TForm& Form);
  // An installer's Restart Manager closes Kiwo (ENDSESSION_CLOSEAPP).
  void CloseApp(TForm& Form);
  // Explorer (re)started and broadcast TaskbarCreated: a shown icon is added
  // again, as the Win32 backend does.
  void TaskbarCreated(TForm& Form);
  // The session's lock, delivered only while the form watches it, as
  // Windows does.
  void SetSessionLocked(TForm& Form, bool Locked);
  void ChangePowerStatus(TForm& Form);

  // Watching: how many registrations fail before one succeeds.
  int LockWatchFailures = 0;
  int LockWatchAttempts = 0;
  bool WatchingLock = false;
  bool WatchingPower = false;
  bool WatchingPowerChanges = false;
  bool WatchingPowerMode = false;

  // The ports a tray controller on this backend is given.
  TTrayPorts Ports() { return {HotkeyPort, ClockPort, ProcessPort, StartupPort, DesktopPort, PolicyPort}; }
  // The channel as its clients meet it. A client connects (0 while
  // nothing serves), writes messages and hangs up (or is killed: the
  // same); what the form sent it is in its Received. A message longer
  // than a request ends its connection, as the Win32 edge ends it.
  bool Serving = false;
  // Another program made the pipe's name first: serving fails.
  bool ChannelNameTaken = false;
  struct TClient {
    bool Open = true;
    std::vector<std::string> Received;
    // A client that never reads: past MostUnread messages it is let go,
    // as the Win32 edge lets a reader that falls behind go.
    bool Stalled = false;
  };
  std::map<std::uint64_t, TClient> Clients;
  static constexpr std::size_t MostUnread = 16;
  std::uint64_t Connect(TForm& Form, const TChannelPeer& Peer);
  void Write(TForm& Form, std::uint64_t Connection, const std::string& Bytes);
  void Hangup(TForm& Form, std::uint64_t Connection);
  // A request as a program sends it: connected, asked, the answer read,
  // hung up (or, with Kept, the connection kept open and named there).
  static TChannelPeer SomeProgram() { return TChannelPeer{4242, false, "client.exe"}; }
  std::optional<TChannelAnswer> Ask(TForm& Form, const TRemoteRequest& Request,
                                    const TChannelPeer& Peer = SomeProgram(), std::uint64_t* Kept = nullptr);
  std::optional<TRemoteAnswer> AskAnswer(TForm& Form, const TRemoteRequest& Request);
  TWindowHandle CreateFormWindow(TForm& Form) override;
  void DestroyFormWindow(TForm& Form, TWindowHandle Handle) override;
  void TrayShow(TTrayIcon& Tray) override;
  void TrayUpdate(TTrayIcon& Tray) override;
  void TrayHide(TTrayIcon& Tray) override;
  void TrayBalloon(TTrayIcon& Tray, const std::string& Title, const std::string& Text) override;
  void TimerUpdate(TTimer& Timer) override;
  int SmallIconSize() override { return 16; }
  TIconHandle LoadIconFile(const std::string& Path, int Size) override;
  void DestroyIcon(TIconHandle Icon) override;
  TModalResult MessageDlg(const std::string& Caption, const std::string& Msg, TMsgDlgType DlgType,
                          unsigned Buttons, const std::vector<std::string>& Captions) override;
  // The buttons' words the last box was asked to show.
  std::vector<std::string> DialogCaptions;
  void ShowError(const std::string& Caption, const std::string& Text) override;
  bool OpenURL(const std::string& Url) override;
  std::vector<std::string> EditedFiles;
  bool EditFile(const std::string& Path) override {
    EditedFiles.push_back(Path);
    return true;
  }
  bool WatchSessionLock(TForm& Form) override;
  void UnwatchSessionLock(TForm& Form) override { (void)Form; WatchingLock = false; }
  void WatchPowerStatus(TForm& Form) override { (void)Form; WatchingPower = true; }
  void UnwatchPowerStatus(TForm& Form) override { (void)Form; WatchingPower = false; }
  void WatchPowerChanges(TForm& Form, bool PowerMode) override {
    (void)Form;
    WatchingPowerChanges = true;
    WatchingPowerMode = WatchingPowerMode || PowerMode;
  }
  void UnwatchPowerChanges(TForm& Form) override {
    (void)Form;
    WatchingPowerChanges = WatchingPowerMode = false;
  }
  // The folder watched for changes; empty when none.
  std::string WatchedFolder;
  void WatchDesktop(TForm&, bool Front, const std::vector<std::string>& Programs) override {
    WatchingFront = Front;
    WatchedPrograms = Programs;
  }
  bool WatchingFront = false;
  std::vector<std::string> WatchedPrograms;
  // Another program comes to the front, as the foreground hook reports it:
  // delivered only while watched.
  void BringToFront(TForm& Form, const std::string& Program, bool FullScreen);
  // A program starts: with a window, a watched one is reported as the hook
  // reports it; without one, only a snapshot finds it.
  void StartProgram(TForm& Form, std::uint32_t Pid, const std::string& Name, bool WithWindow);
  void TimeChange(TForm& Form);
  void WatchFolder(TForm& Form, const std::string& Folder) override {
    (void)Form;
    WatchedFolder = Folder;
  }
  // A file in the watched folder changed, as the message loop reports it:
  // only while a folder is watched.
  void ChangeFolder(TForm& Form);
  // The processes a form waits for, and how many one wait holds (Windows:
  // 60 beside Kiwo's other waits).
  std::vector<std::uintptr_t> WatchedProcesses;
  std::size_t ProcessWaitRoom = 57;
  // The moment a form asked to be woken at (UTC days), if any; the test
  // moves the clock there and calls ReachWakeTime, as the timer fires.
  std::optional<double> WakeTime;
  void WakeAt(TForm& Form, std::optional<double> UtcDays) override {
    FWakeForm = UtcDays ? &Form : nullptr;
    WakeTime = UtcDays;
  }
  void ReachWakeTime();
  bool WatchProcesses(TForm& Form, const std::vector<std::uintptr_t>& Processes) override;
  bool WatchingPolicies = false;
  void WatchPolicies(TForm& Form, bool On) override {
    (void)Form;
    WatchingPolicies = On;
  }
  // An administrator or Group Policy changed a policy: heard only while
  // watched, as the registry's notification is.
  void ChangePolicies(TForm& Form);
  // Runs inside each tray update, as Shell_NotifyIconW pumps sent messages
  // while the shell answers: another program's message arrives there.
  std::function<void()> DuringTrayUpdate;
  bool ServeChannel(TForm& Form, bool On) override;
  bool ChannelSend(std::uint64_t Connection, const std::string& Bytes) override;
  void ChannelClose(std::uint64_t Connection) override;
  // The Settings window as Windows keeps it: one window at most; a show
  // while it is open replaces what it shows.
  void SheetShow(TForm& Form, const TSheet& Sheet, bool Front) override;
  void SheetClose() override {
    SheetOpen = false;
    FSheetForm = nullptr;
  }
  // The taskbar as the test sets it; ThemeChanged tells the form.
  bool Light = false;
  bool TaskbarLight() override { return Light; }
  // The time box: what the user picks (nullopt: Cancel), and what it asked.
  std::optional<unsigned> ClockTimeAnswer;
  std::vector<std::string> ClockTimeAsked;
  std::optional<unsigned> AskClockTime(const std::string& Caption, const std::string& Prompt,
                                       const std::string& Cancel, unsigned Initial) override {
    if (FInDialog) return std::nullopt;
    FInDialog = true;
    RunModal([&] { ClockTimeAsked.push_back(Caption + "|" + Prompt + "|" + Cancel + "|" + std::to_string(Initial)); });
    FInDialog = false;
    return ClockTimeAnswer;
  }
  bool SheetOpen = false;
  TSheet Sheet;
  int SheetShows = 0;
  int SheetFronts = 0;
  // What the user does in the window: a field's control edited (it then
  // shows Value, as a control shows what was typed, before the form
  // hears of it), a button pressed.
  void SheetEdit(std::size_t Index, const std::string& Value);
  void SheetPress(TSheetButton Button);
  // The index of the field labelled Label (its text up to a "%s"), or a
  // failed expectation.
  std::size_t SheetFieldLabelled(const std::string& Label) const;

  void Run(TApplication& App) override;
  void Terminate() override { Terminated = true; }

 private:
  TForm* FSheetForm = nullptr;
  void ShowTray(TTrayIcon& Tray);
  // A modal box runs its own message loop: a running timer ticks meanwhile.
  void RunModal(const std::function<void()>& Record);
  TIconHandle FShownIcon = 0;
  TTrayIcon* FTray = nullptr;
  TForm* FProcessForm = nullptr;
  TForm* FWakeForm = nullptr;
  TForm* FChannelForm = nullptr;
  std::uint64_t FNextClient = 1;
  bool FInDialog = false;

  TApplication* FApp = nullptr;
  TTimer* FTimer = nullptr;
  std::map<TIconHandle, std::string> FIconFiles;
  TIconHandle FNextIcon = 0x500;
  TWindowHandle FNextWindow = 0x1000;
};
