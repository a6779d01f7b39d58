// Starts a program, times how long it takes to reach its idle message loop,
// lets it settle, then reads its working set, private bytes, handles, threads
// and the CPU time it spends while idle. One line of figures per run.
//   footprint.exe NAME PROGRAM.exe
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

#include "common/UUniqueHandle.h"

namespace {
// The snapshot holds the threads of the whole system whatever process id it is given, so they are
// picked by owner. -1 means that no snapshot could be taken.
int ThreadCount(DWORD pid) {
  TUniqueFile owned(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!owned) return -1;
  HANDLE snap = owned.Get();
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL ok = Thread32First(snap, &entry); ok; ok = Thread32Next(snap, &entry)) {
    if (entry.th32OwnerProcessID == pid) ++count;
  }
  return count;
}

// Kernel and user time together since the process began, so a span needs two readings. FILETIME
// counts in 100 ns, 10000 to the millisecond: 25000 units are 2.5 ms.
double CpuMs(HANDLE process) {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  ULARGE_INTEGER k{{kernel.dwLowDateTime, kernel.dwHighDateTime}};
  ULARGE_INTEGER u{{user.dwLowDateTime, user.dwHighDateTime}};
  return static_cast<double>(k.QuadPart + u.QuadPart) / 10000.0;
}

// Returning TRUE keeps the enumeration going, so that each top-level window of the process is
// asked. The message is posted, not sent, so a program that hangs cannot block this one.
BOOL CALLBACK CloseWindows(HWND wnd, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(wnd, &owner);
  if (owner == static_cast<DWORD>(pid)) PostMessageW(wnd, WM_CLOSE, 0, 0);
  return TRUE;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: footprint NAME PROGRAM.exe\n");
    return 2;
  }
  // The quotes keep a path with spaces in one piece. CreateProcessW may write to its command line,
  // so it needs a buffer of its own and not a literal.
  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::fprintf(stderr, "cannot start the program (%lu)\n", GetLastError());
    return 3;
  }
  TUniqueProcess process(pi.hProcess);
  TUniqueProcess thread(pi.hThread);
  // A wait that fails or runs out after 60 seconds does not end the run; the figures are still
  // printed, with a note behind them.
  DWORD idle = WaitForInputIdle(pi.hProcess, 60000);
  QueryPerformanceCounter(&t1);
  double idleMs = static_cast<double>(t1.QuadPart - t0.QuadPart) * 1000.0 / freq.QuadPart;
  Sleep(2000);  // let start-up work finish before the idle window
  double cpuBefore = CpuMs(pi.hProcess);
  Sleep(5000);
  double cpuIdle = CpuMs(pi.hProcess) - cpuBefore;
  PROCESS_MEMORY_COUNTERS_EX mem{};
  mem.cb = sizeof mem;
  // The call is declared for the shorter structure; the size passed along tells it to fill in
  // PrivateUsage too.
  GetProcessMemoryInfo(pi.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem);
  DWORD handles = 0;
  GetProcessHandleCount(pi.hProcess, &handles);
  int threads = ThreadCount(pi.dwProcessId);
  std::printf("%ls idle_ms=%.1f working_set_kib=%zu private_kib=%zu handles=%lu threads=%d "
              "idle_cpu_ms=%.1f%s\n",
              argv[1], idleMs, mem.WorkingSetSize / 1024, mem.PrivateUsage / 1024, handles,
              threads, cpuIdle, idle == 0 ? "" : " (idle wait failed)");
  EnumWindows(CloseWindows, static_cast<LPARAM>(pi.dwProcessId));
  // Ten seconds to close by itself, then it is ended by force, so that no copy stays behind to
  // disturb the next run.
  if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  return 0;
}
