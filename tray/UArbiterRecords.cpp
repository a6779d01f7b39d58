// What the arbiter keeps on file: the programs' holds bound to a process
// (recorded as they change, taken back at a start where their process still
// runs), and the shut-down step that lets go of everything.
#include "tray/UArbiter.h"

#include <algorithm>

#include "common/UFirstError.h"
#include "common/UText.h"
#include "power/UPowerWindows.h"
#include "settings/USettings.h"

void THoldArbiter::RecordProgramHolds() noexcept {
  // The last run's record is not written over before it was taken back.
  if (!FBackend || !FTookBack) return;
  // Once Exit let go of them, the record is what they were, for the next
  // start; a save from outside that lost it gets that back.
  if (!FHoldsRecordKept) {
    std::vector<TProgramHoldRecord> records;
    for (const THold& h : FHolds.Items()) {
      if (h.Owner != THoldOwner::Program || h.Connection != 0) continue;
      records.push_back({h.Mode, h.ProcessName.empty() ? h.Pid : 0, h.ProcessName.empty() ? h.Started : 0,
                         h.ProcessName, h.Who, h.Why});
    }
    FHoldsRecord = EncodeProgramHolds(records);
  }
  if (FRecordedHolds && *FRecordedHolds == FHoldsRecord) return;
  try {
    FSettings.WriteProgramHolds(FHoldsRecord);
    FRecordedHolds = FHoldsRecord;
  } catch (...) {
    FRecordedHolds.reset();
  }
}

void THoldArbiter::TakeBackProgramHolds() {
  FTookBack = true;
  std::vector<TProgramHoldRecord> records = DecodeProgramHolds(FSettings.ReadProgramHolds());
  for (const TProgramHoldRecord& record : records) {
    THold hold;
    hold.Mode = record.Mode;
    hold.Who = record.Who;
    hold.Why = record.Why;
    if (record.ProcessName.empty()) {
      hold.Pid = record.Pid;
      hold.Process = WatchProcess(FProcesses, record.Pid);
      hold.Started = hold.Process ? FProcesses.StartTime(hold.Process.Handle()) : 0;
      // Another process that was given the number since is not the one.
      if (!hold.Process || hold.Started == 0 || hold.Started != record.Started) continue;
    } else {
      hold.ProcessName = record.ProcessName;
      hold.Process = WatchProcessNamed(FProcesses, record.ProcessName, hold.Pid);
      if (!hold.Process) continue;
    }
    AskProgram(std::move(hold));
  }
  // What was not taken back leaves the record at the next look.
  FRecordedHolds.reset();
  Look();
}

void THoldArbiter::ShutDown(bool Tell) {
  // The triggers wait also when the step is done already: a mode asked for
  // since (and refused) woke them.
  if (FTriggers != nullptr) FTriggers->Stop();
  if (FShutDownDone) return;
  // Kiwo lets go of everything: the programs' and the triggers' holds end
  // with it. A holding connection is told only where Kiwo lives on (a
  // sign-out): one that Exit or an upgrade ends breaks with the process,
  // and its program offers its hold to the next tray. The record of the
  // holds bound to a process stays for the next start likewise.
  RecordProgramHolds();
  FHoldsRecordKept = !Tell;
  FHolds.Clear();
  if (Tell) {
    FEndingBy = "the session ends";
    TellConnections();
    FEndingBy.clear();
    // Their processes end with the session: nothing for a next start.
    RecordProgramHolds();
  }
  FConnections.clear();
  bool released = FBackend->ReleaseAll();
  // Clean only with nothing left to put back: no plan, no power mode (one
  // kept for the other power source goes back at the next start there).
  // The records and CleanExit in one write, so that no kill comes between.
  bool clean = !FBackend->HoldsRecords();
  FSettings.WriteRecords(FBackend->Records(), clean);
  FCleanExitOnFile = clean;
  // A plan Windows refused to put back is asked for once more at the end;
  // the next start tries again after that.
  FShutDownDone = released;
}

void THoldArbiter::WriteRecords() {
  FSettings.WriteRecords(FBackend->Records(), FCleanExitOnFile);
  FRecordedHolds.reset();
  RecordProgramHolds();
}
