// Who holds the PC. Yours (the menu, the hotkeys, and command-line requests
// bound to no process) is one slot; every request bound to a process gets a
// hold of its own that ends with that process. Exactly one mode is in force
// at a time: the strongest of the holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "power/UAwakeHold.h"
#include "power/UPowerBackend.h"
#include "platform/UPorts.h"

// The process a hold lasts for, held by its handle through the port that
// opened it, and given back when the watch goes.
class TProcessWatch {
 public:
  TProcessWatch() = default;
  TProcessWatch(IProcessPort& Port, TProcessHandle Process) : FPort(&Port), FProcess(Process) {}
  ~TProcessWatch() { Reset(); }
  TProcessWatch(TProcessWatch&& Other) noexcept : FPort(Other.FPort), FProcess(Other.FProcess) { Other.FProcess = 0; }
  TProcessWatch& operator=(TProcessWatch&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FPort = Other.FPort;
      FProcess = Other.FProcess;
      Other.FProcess = 0;
    }
    return *this;
  }
  TProcessWatch(const TProcessWatch&) = delete;
  TProcessWatch& operator=(const TProcessWatch&) = delete;
  explicit operator bool() const { return FProcess != 0; }
  bool HasExited() const { return FProcess != 0 && FPort->HasExited(FProcess); }
  TProcessHandle Handle() const { return FProcess; }
  void Reset() {
    if (FProcess != 0) FPort->CloseProcess(FProcess);
    FProcess = 0;
  }

 private:
  IProcessPort* FPort = nullptr;
  TProcessHandle FProcess = 0;
};

// The process a --pid or --while names, if it runs; an empty watch if not.
TProcessWatch WatchProcess(IProcessPort& Port, std::uint32_t Pid);
TProcessWatch WatchProcessNamed(IProcessPort& Port, const std::string& Name, std::uint32_t& Pid);

// Whose a hold is: the program's (a process-bound request) or a trigger's.
// Yours is not in the list; it is the controller's own slot.
enum class THoldOwner : std::uint8_t { Program, Trigger };

struct THold {
  std::uint64_t Serial = 0;  // order of arrival: the later plan request wins
  THoldOwner Owner = THoldOwner::Program;
  TKiwoMode Mode = kmOff;
  std::string Who;
  std::string Why;
  // The process it lasts for: by number (--pid) or by name (--while), in
  // which case any process of that name keeps it.
  std::uint32_t Pid = 0;
  std::string ProcessName;
  TProcessWatch Process;
  // When the process of a --pid hold started, so that a record of it names
  // that process only.
  std::uint64_t Started = 0;
  // A hold that lasts as long as its channel connection (none: 0); its
  // Pid is then the asker's, and there is no watch.
  std::uint64_t Connection = 0;
  // Its end under the organization's MaxHoldMinutes, on the clock's tick
  // (ms); 0 for none.
  std::uint64_t ExpiresAt = 0;
  // The process that asked on the channel, as Windows told it (else as it
  // said: ClientVerified false); 0 for a hold that came another way.
  std::uint32_t ClientPid = 0;
  std::string ClientImage;
  bool ClientVerified = false;
  // Its own power request, "Kiwo: who — why", so that powercfg /requests
  // lists each hold; made by the power backend once the hold is granted.
  std::unique_ptr<TUniquePowerRequest> Request;
  // The label the tip and the list show for its end: "PID 4711",
  // "build.exe".
  std::string EndLabel() const;
};

// A program's hold bound to a process as the settings file records it
// (ProgramHolds): a JSON array, one object a hold.
struct TProgramHoldRecord {
  TKiwoMode Mode = kmOff;
  std::uint32_t Pid = 0;       // --pid, with its process's start
  std::uint64_t Started = 0;
  std::string ProcessName;     // --while
  std::string Who;
  std::string Why;
  friend bool operator==(const TProgramHoldRecord&, const TProgramHoldRecord&) = default;
};
std::string EncodeProgramHolds(const std::vector<TProgramHoldRecord>& Records);
// What can be read of it: an entry Kiwo cannot use (a mode that is no
// awake mode, no PID and no name) is left out, and text that is no such
// array reads as none.
std::vector<TProgramHoldRecord> DecodeProgramHolds(const std::string& Text);

// Screen on over PC awake over nothing; a plan mode only where no hold
// keeps the PC awake: yours first, then the latest program's. Asked is a
// hold not in the list yet, weighed as the latest: what the PC would hold
// if it were granted.
TKiwoMode StrongestMode(TKiwoMode Yours, const std::vector<THold>& Holds, const THold* Asked = nullptr);
// The hold whose mode is in force when Yours is not; null when yours is (or
// nothing is).
const THold* StrongestHold(TKiwoMode Yours, const std::vector<THold>& Holds, const THold* Asked = nullptr);

class THolds {
 public:
  explicit THolds(IProcessPort& Processes) : FProcesses(Processes) {}

  const std::vector<THold>& Items() const { return FItems; }
  bool Empty() const { return FItems.empty(); }
  std::size_t Count(THoldOwner Owner) const {
    return static_cast<std::size_t>(
        std::count_if(FItems.begin(), FItems.end(), [Owner](const THold& h) { return h.Owner == Owner; }));
  }
  // A hold for a running process (the watch already open); its serial.
  std::uint64_t Add(THold Hold);
  // The hold out of the list, for its owner to be told; false when none
  // has that serial.
  bool Take(std::uint64_t Serial, THold& Out);
  // Every hold whose Who is Name (ASCII case ignored); how many.
  std::size_t EndWho(const std::string& Name);
  void Clear() { FItems.clear(); }
  template <typename TPredicate>
  std::size_t EndIf(TPredicate Predicate) {
    return std::erase_if(FItems, Predicate);
  }
  template <typename TAction>
  void ForEach(TAction Action) {
    for (THold& hold : FItems) Action(hold);
  }
  // Programs' holds whose process ended go; a hold by name moves on to
  // another process of that name while one runs. True when any went. A
  // trigger's hold whose process ended stays, its watch let go, for the
  // triggers' next look to decide (TriggerEnded).
  bool DropEnded(bool& TriggerEnded);

 private:
  IProcessPort& FProcesses;
  std::vector<THold> FItems;
  std::uint64_t FNext = 1;
};
