/*
 * Keeps the list of holds, picks the one whose mode is in force, and turns programs' holds into
 * JSON text and back. A hold gets its serial when it is added, and that number later finds it or
 * settles which plan request came last. The strongest-mode functions only read the list, so a
 * caller can weigh a request before adding it. Each hold owns its process watch, so erasing a hold
 * also closes the handle. Decoding checks each entry by itself and opens no process; that is left
 * to the caller.
 */
#include "tray/UHolds.h"

#include "remote/UChannel.h"
#include "remote/URemote.h"
#include "remote/URemoteStatus.h"

#include <algorithm>

#include "common/UText.h"

namespace {
// Screen on is more than PC awake; the plan modes keep nothing awake.
int AwakeRank(TKiwoMode Mode) {
  // Only the order of the ranks counts. Off and the plan modes share 0, so neither can win the
  // awake comparison.
  if (Mode == kmKeepScreenOn) return 2;
  if (Mode == kmKeepPcAwake) return 1;
  return 0;
}
}  // namespace

// A zero handle gives an empty watch, which tests false and closes nothing. Any other handle
// belongs to the watch from here on.
TProcessWatch WatchProcess(IProcessPort& Port, std::uint32_t Pid) {
  TProcessHandle process = Port.OpenProcess(Pid);
  return process == 0 ? TProcessWatch() : TProcessWatch(Port, process);
}

TProcessWatch WatchProcessNamed(IProcessPort& Port, const std::string& Name, std::uint32_t& Pid) {
  TProcessHandle process = Port.OpenProcessByName(Name, Pid);
  return process == 0 ? TProcessWatch() : TProcessWatch(Port, process);
}

std::string THold::EndLabel() const {
  // A trigger's hold is named by its condition: "while obs64.exe runs".
  if (Owner == THoldOwner::Trigger) return Who;
  return ProcessName.empty() ? "PID " + std::to_string(Pid) : ProcessName;
}

const THold* StrongestHold(TKiwoMode Yours, const std::vector<THold>& Holds, const THold* Asked) {
  const THold* best = nullptr;
  // Strictly greater, so a tie keeps what is there: with yours at PC awake (1), a program's PC
  // awake (1) changes nothing, but its screen on (2) wins, and a second screen on does not replace
  // the first.
  auto weigh = [&](const THold& hold) {
    int rank = AwakeRank(hold.Mode);
    if (rank > AwakeRank(Yours) && (best == nullptr || rank > AwakeRank(best->Mode))) best = &hold;
  };
  for (const THold& hold : Holds) weigh(hold);
  if (Asked != nullptr) weigh(*Asked);
  // A null result here means that yours stands: it is at least as strong as the holds, or it is a
  // plan mode with no awake hold above it.
  if (best != nullptr || Yours != kmOff) return best;
  // Nothing keeps the PC awake and yours is Off: the latest plan request,
  // which the one asked for is.
  if (Asked != nullptr && Asked->Mode != kmOff) return Asked;
  for (const THold& hold : Holds) {
    if (hold.Mode != kmOff && (best == nullptr || hold.Serial > best->Serial)) best = &hold;
  }
  return best;
}

TKiwoMode StrongestMode(TKiwoMode Yours, const std::vector<THold>& Holds, const THold* Asked) {
  const THold* hold = StrongestHold(Yours, Holds, Asked);
  return hold != nullptr ? hold->Mode : Yours;
}

std::uint64_t THolds::Add(THold Hold) {
  // Whatever serial the caller set is overwritten. Counting starts at 1, which leaves 0 free to
  // mean no hold.
  Hold.Serial = FNext++;
  FItems.push_back(std::move(Hold));
  return FItems.back().Serial;
}

bool THolds::Take(std::uint64_t Serial, THold& Out) {
  auto found = std::find_if(FItems.begin(), FItems.end(), [&](const THold& h) { return h.Serial == Serial; });
  if (found == FItems.end()) return false;
  // Moved out before the erase, which shifts later holds into this place. When nothing is found,
  // Out is left untouched.
  Out = std::move(*found);
  FItems.erase(found);
  return true;
}

std::size_t THolds::EndWho(const std::string& Name) {
  return std::erase_if(FItems, [&](const THold& h) { return SameFileNameText(h.Who, Name); });
}

bool THolds::DropEnded(bool& TriggerEnded) {
  bool dropped = false;
  TriggerEnded = false;
  for (auto it = FItems.begin(); it != FItems.end();) {
    if (!it->Process.HasExited()) {
      ++it;
      continue;
    }
    if (it->Owner == THoldOwner::Trigger) {
      // With the watch empty, HasExited is false from now on, so this end is reported once and the
      // hold stays in the list.
      it->Process.Reset();
      TriggerEnded = true;
      ++it;
      continue;
    }
    // "--while worker.exe": the hold is for the name, as long as any
    // process of that name runs.
    if (!it->ProcessName.empty()) {
      // The ended one's handle goes first, so that it cannot be found again.
      it->Process.Reset();
      std::uint32_t pid = 0;
      TProcessWatch next = WatchProcessNamed(FProcesses, it->ProcessName, pid);
      if (next) {
        it->Process = std::move(next);
        it->Pid = pid;
        ++it;
        continue;
      }
    }
    // Erase returns the hold after the removed one, so the loop must not advance as well. A hold
    // without a watch never gets here.
    it = FItems.erase(it);
    dropped = true;
  }
  return dropped;
}

std::string EncodeProgramHolds(const std::vector<TProgramHoldRecord>& Records) {
  if (Records.empty()) return std::string();
  std::string json = "[";
  for (const TProgramHoldRecord& r : Records) {
    // A length of 1 is the opening bracket alone, so the first entry gets no comma.
    if (json.size() > 1) json += ",";
    json += std::string("{\"mode\":\"") + ModeVerb(r.Mode) + "\"";
    if (r.ProcessName.empty())
      json += ",\"pid\":" + std::to_string(r.Pid) + ",\"started\":\"" + std::to_string(r.Started) + "\"";
    else
      json += ",\"process\":" + JsonString(r.ProcessName);
    json += ",\"who\":" + JsonString(r.Who) + ",\"why\":" + JsonString(r.Why) + "}";
  }
  return json + "]";
}

std::vector<TProgramHoldRecord> DecodeProgramHolds(const std::string& Text) {
  std::vector<TProgramHoldRecord> records;
  std::optional<TJson> json = ParseJson(Text);
  if (!json || json->Kind != TJson::TKind::Array) return records;
  for (const TJson& item : json->Items) {
    // The limit counts accepted records, so unusable entries take up no room.
    if (item.Kind != TJson::TKind::Object || records.size() >= MaxProgramHolds) continue;
    // A missing key and a value that is no string both read as empty.
    auto text = [&item](const char* Key) {
      const TJson* v = item.Find(Key);
      return v != nullptr && v->Kind == TJson::TKind::String ? v->Text : std::string();
    };
    TProgramHoldRecord r;
    std::optional<TKiwoMode> mode = ModeOfVerb(text("mode"));
    if (!mode || !IsAwakeMode(*mode)) continue;
    r.Mode = *mode;
    r.ProcessName = text("process");
    // A file name as a --while takes one: printable UTF-8, no folder.
    if (!r.ProcessName.empty() && (CleanLabel(r.ProcessName) != r.ProcessName ||
                                   r.ProcessName.find_first_of("\\/") != std::string::npos))
      continue;
    r.Who = CleanLabel(text("who"));
    r.Why = CleanLabel(text("why"));
    if (IsYourName(r.Who)) continue;
    if (r.ProcessName.empty()) {
      const TJson* pid = item.Find("pid");
      // Checked before the cast, since converting a double outside the 32-bit range is undefined.
      if (pid == nullptr || pid->Kind != TJson::TKind::Number || pid->Number < 1 || pid->Number > 4294967295.0) continue;
      r.Pid = static_cast<std::uint32_t>(pid->Number);
      // Kept as text: a start is a 64-bit count, beyond what a JSON number
      // holds exactly.
      std::string started = text("started");
      if (started.empty() || started.size() > 20 || started.find_first_not_of("0123456789") != std::string::npos)
        continue;
      r.Started = 0;
      // Builds the number digit by digit: "120" goes 1, 12, 120. The check above lets only digits
      // through.
      for (char c : started) r.Started = r.Started * 10 + static_cast<std::uint64_t>(c - '0');
    }
    records.push_back(std::move(r));
  }
  return records;
}
