// The backend's waits: the message loop waits for the messages and for each
// handle of the wait set at once (alertable, so that the channel's
// completion routines run inside it), and Windows' own modal loops get a
// short timer that looks at the same handles without waiting.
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
// One wait holds MAXIMUM_WAIT_OBJECTS - 1 handles beside the message queue:
// the folder's change, the four registry watches of the policies, the
// schedule's timer and the channel's listening instance come first.
constexpr std::size_t ProcessWaitRoom = MAXIMUM_WAIT_OBJECTS - 1 - 7;
}  // namespace

bool TWin32Backend::WatchProcesses(TForm& Form, const std::vector<std::uintptr_t>& Processes) {
  FProcessWaits.clear();
  FProcessForm = Processes.empty() ? nullptr : &Form;
  if (FProcessWaitFailed) return Processes.empty();
  bool all = true;
  for (std::uintptr_t process : Processes) {
    HANDLE copy = nullptr;
    if (FProcessWaits.size() < ProcessWaitRoom &&
        DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(process), GetCurrentProcess(), &copy,
                        SYNCHRONIZE, FALSE, 0))
      FProcessWaits.emplace_back(copy);
    else
      all = false;
  }
  return all;
}

void TWin32Backend::WakeAt(TForm& Form, std::optional<double> UtcDays) {
  FWakeForm = nullptr;
  // A timer of its own for each moment: a cancelled one may have been
  // signalled already, and would wake the next wait.
  FWakeTimer.Reset();
  if (!UtcDays) return;
  // Days since 1899-12-30 as a FILETIME: 100 ns since 1601-01-01, 109,205
  // days earlier.
  LARGE_INTEGER at{};
  at.QuadPart = std::llround((*UtcDays + 109205.0) * 864000000000.0);
  FWakeTimer.Reset(CreateWaitableTimerW(nullptr, FALSE, nullptr));
  // Not fResume: the boundary is looked at when the PC wakes anyway.
  if (FWakeTimer && SetWaitableTimer(FWakeTimer.Get(), &at, 0, nullptr, nullptr, FALSE)) FWakeForm = &Form;
}

TWin32Backend::TWaitSet TWin32Backend::WaitSet() const {
  TWaitSet set;
  auto add = [&set](HANDLE Handle, void (TWin32Backend::*Source)(std::size_t), std::size_t Which) {
    set.Sources[set.Count] = {Source, Which};
    set.Handles[set.Count++] = Handle;
  };
  if (FFolderChange) add(FFolderChange.Get(), &TWin32Backend::FolderChanged, 0);
  for (std::size_t i = 0; i < 2; ++i) {
    if (FPolicyWatches[i].Policies.Key) add(FPolicyWatches[i].Policies.Event.Get(), &TWin32Backend::PolicyChanged, i);
    if (FPolicyWatches[i].Software.Key)
      add(FPolicyWatches[i].Software.Event.Get(), &TWin32Backend::PolicyChanged, i + 2);
  }
  if (FWakeForm != nullptr) add(FWakeTimer.Get(), &TWin32Backend::WakeTimeCame, 0);
  if (HANDLE listen = FChannel.ListenEvent()) add(listen, &TWin32Backend::ChannelListened, 0);
  for (std::size_t i = 0; i < FProcessWaits.size() && set.Count < MAXIMUM_WAIT_OBJECTS - 1; ++i)
    add(FProcessWaits[i].Get(), &TWin32Backend::ProcessEnded, i);
  return set;
}

void TWin32Backend::ChannelListened(std::size_t) { FChannel.Listened(); }

void TWin32Backend::WakeTimeCame(std::size_t) {
  TForm* form = FWakeForm;
  FWakeForm = nullptr;
  form->Application().HandleEvent([form] { form->TimeChanged(); });
}

void TWin32Backend::ProcessEnded(std::size_t Which) {
  // An ended process stays signalled: its copy goes, and the form hands
  // over the processes it holds now.
  FProcessWaits.erase(FProcessWaits.begin() + static_cast<std::ptrdiff_t>(Which));
  if (TForm* form = FProcessForm) form->Application().HandleEvent([form] { form->ProcessEnded(); });
}

void TWin32Backend::FolderChanged(std::size_t) {
  // Armed again before the form reads: a change made while it reads is
  // not lost.
  if (!FindNextChangeNotification(FFolderChange.Get())) FFolderChange.Reset();
  if (FForm != nullptr) {
    TForm* form = FForm;
    Dispatch([form] { form->FolderChanged(); });
  }
}

void TWin32Backend::PolicyChanged(std::size_t Which) {
  // A notification fires once: armed again before the form reads, so that
  // a change made while it reads is heard. Software's subkeys changed:
  // Software\Policies may have been made or deleted, and is opened anew.
  ArmPolicyWatch(FPolicyWatches[Which % 2], Which % 2 == 0, Which >= 2);
  if (TForm* form = FPolicyForm) form->Application().HandleEvent([form] { form->PoliciesChanged(); });
}

void TWin32Backend::WaitFailed() {
  FFolderChange.Reset();
  for (TPolicyWatch& watch : FPolicyWatches) watch = TPolicyWatch{};
  // The form looks at its processes itself from now.
  FProcessWaitFailed = true;
  FProcessWaits.clear();
  if (TForm* form = FProcessForm) form->Application().HandleEvent([form] { form->ProcessEnded(); });
}

void TWin32Backend::PollWaits() {
  // The channel's reads and writes that completed run their routines.
  SleepEx(0, TRUE);
  // Each source handles its signal by taking it away (a process's copy
  // goes, a watch is armed again, the timer is forgotten); the bound only
  // guards against one that stays signalled.
  for (int round = 0; round < MAXIMUM_WAIT_OBJECTS; ++round) {
    TWaitSet set = WaitSet();
    if (set.Count == 0) return;
    DWORD woke = WaitForMultipleObjects(set.Count, set.Handles, FALSE, 0);
    if (woke == WAIT_FAILED) {
      WaitFailed();
      return;
    }
    if (woke >= WAIT_OBJECT_0 + set.Count) return;
    Signalled(set, woke - WAIT_OBJECT_0);
  }
}

void TWin32Backend::Modal(TFunctionRef<void()> Loop) {
  // Windows' own modal loops (the tray menu, a message box, a task
  // dialog) dispatch window timers and sent messages but wait on none of
  // Kiwo's handles: while one runs, a short timer looks at them, so that
  // a program's end, the schedule's boundary or a policy is heard within a
  // second whoever's loop runs. Outside them Kiwo wakes for nothing.
  struct TDepth {
    TWin32Backend& Self;
    explicit TDepth(TWin32Backend& S) : Self(S) {
      if (Self.FModalDepth++ == 0 && Self.FWnd != nullptr)
        SetTimer(Self.FWnd, ModalPollTimerId, ModalPollMilliseconds, nullptr);
    }
    ~TDepth() {
      if (--Self.FModalDepth == 0 && Self.FWnd != nullptr) KillTimer(Self.FWnd, ModalPollTimerId);
    }
  } depth(*this);
  Loop();
}

void TWin32Backend::Run(TApplication&) {
  MSG msg;
  for (;;) {
    TWaitSet set = WaitSet();
    // Alertable: the channel's completion routines run inside the wait.
    DWORD woke = MsgWaitForMultipleObjectsEx(set.Count, set.Handles, INFINITE, QS_ALLINPUT,
                                             MWMO_INPUTAVAILABLE | MWMO_ALERTABLE);
    if (woke == WAIT_IO_COMPLETION) continue;
    if (woke < WAIT_OBJECT_0 + set.Count) {
      Signalled(set, woke - WAIT_OBJECT_0);
      continue;
    }
    if (woke == WAIT_FAILED) WaitFailed();
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return;
      if (FSheet.Dialog(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}
