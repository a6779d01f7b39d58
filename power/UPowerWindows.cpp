#include "power/UPowerWindows.h"

#include <exception>

#include "common/UText.h"
#include "settings/USettings.h"

namespace {
// Reads Count hex digits at Pos; false on any other character.
bool ReadHex(const std::string& Text, size_t Pos, size_t Count, std::uint64_t& Value) {
  Value = 0;
  for (size_t i = 0; i < Count; ++i) {
    int d = HexDigitValue(Text[Pos + i]);
    if (d < 0) return false;
    Value = Value * 16 + static_cast<std::uint64_t>(d);
  }
  return true;
}

constexpr const char* MainsSuffix = ";mains";
constexpr const char* BatterySuffix = ";battery";

// A source Windows cannot tell is taken as mains, where desktops are.
TPowerSource KnownSource(TPowerSource Source) {
  return Source == TPowerSource::Battery ? TPowerSource::Battery : TPowerSource::Mains;
}
std::size_t SlotOf(TPowerSource Source) { return Source == TPowerSource::Battery ? 1 : 0; }
TPowerSource SourceOf(std::size_t Slot) { return Slot == 1 ? TPowerSource::Battery : TPowerSource::Mains; }

const TPowerGuid* PlanOf(TKiwoMode Mode) {
  if (Mode == kmPowerSaver) return &PowerSaverPlan;
  if (Mode == kmHighPerf) return &HighPerformancePlan;
  return nullptr;
}
const TPowerGuid* OverlayOf(TKiwoMode Mode) {
  if (Mode == kmPowerSaver) return &BestEfficiencyOverlay;
  if (Mode == kmHighPerf) return &BestPerformanceOverlay;
  return nullptr;
}
TKiwoMode ModeOfPlan(const TPowerGuid& Plan) {
  if (Plan == PowerSaverPlan) return kmPowerSaver;
  return Plan == HighPerformancePlan ? kmHighPerf : kmOff;
}
TKiwoMode ModeOfOverlay(const TPowerGuid& Mode) {
  if (Mode == BestEfficiencyOverlay) return kmPowerSaver;
  return Mode == BestPerformanceOverlay ? kmHighPerf : kmOff;
}
bool IsKiwoPlan(const TPowerGuid& Plan) { return Plan == PowerSaverPlan || Plan == HighPerformancePlan; }
bool IsKiwoOverlay(const TPowerGuid& Mode) {
  return Mode == BestEfficiencyOverlay || Mode == BestPerformanceOverlay;
}

// Runs Step; an exception it raises is kept in Error (the first one only)
// instead of stopping what comes after, which then rethrows it.
template <typename TStep>
void KeepingTheFirstError(std::exception_ptr& Error, TStep Step) {
  try {
    Step();
  } catch (...) {
    if (!Error) Error = std::current_exception();
  }
}

// A power mode the call set may apply a moment later: read back this often,
// this far apart, before it counts as refused (about half a second).
constexpr int ReadBackTries = 5;
constexpr unsigned ReadBackPauseMs = 120;
}  // namespace

std::string PlanGuidToText(const TPowerGuid& Guid) {
  std::string text = "{" + HexDigits(Guid.Data1, 8) + "-" + HexDigits(Guid.Data2, 4) + "-" +
                     HexDigits(Guid.Data3, 4) + "-";
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text += "-";
    text += HexDigits(Guid.Data4[i], 2);
  }
  return text + "}";
}

std::optional<TPowerGuid> PlanGuidFromText(const std::string& Text) {
  std::string text = TrimBlanks(Text);
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return std::nullopt;
  TPowerGuid guid{};
  std::uint64_t v = 0;
  if (!ReadHex(text, 0, 8, v)) return std::nullopt;
  guid.Data1 = static_cast<std::uint32_t>(v);
  if (!ReadHex(text, 9, 4, v)) return std::nullopt;
  guid.Data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(text, 14, 4, v)) return std::nullopt;
  guid.Data3 = static_cast<std::uint16_t>(v);
  static const size_t bytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 8; ++i) {
    if (!ReadHex(text, bytePos[i], 2, v)) return std::nullopt;
    guid.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return guid;
}

std::string OverlayRecordToText(const TOverlayRecord& Record) {
  return PlanGuidToText(Record.Overlay) +
         (Record.Source == TPowerSource::Battery ? BatterySuffix : MainsSuffix);
}

std::optional<TOverlayRecord> OverlayRecordFromText(const std::string& Text) {
  std::string text = TrimBlanks(Text);
  std::size_t semicolon = text.find(';');
  std::optional<TPowerGuid> guid = PlanGuidFromText(text.substr(0, semicolon));
  if (!guid) return std::nullopt;
  if (semicolon == std::string::npos) return TOverlayRecord{*guid, TPowerSource::Unknown};
  std::string source = TrimBlanks(text.substr(semicolon + 1));
  if (SameTextAscii(source, MainsSuffix + 1)) return TOverlayRecord{*guid, TPowerSource::Mains};
  if (SameTextAscii(source, BatterySuffix + 1)) return TOverlayRecord{*guid, TPowerSource::Battery};
  return std::nullopt;
}

namespace {
constexpr const char* LidSourceNames[2] = {"ac", "dc"};
}  // namespace

std::string LidRecordToText(const TLidActionRecord& Record) {
  std::string text = PlanGuidToText(Record.Plan);
  for (std::size_t s = 0; s < Record.User.size(); ++s) {
    if (Record.User[s]) text += std::string(";") + LidSourceNames[s] + "=" + std::to_string(*Record.User[s]);
  }
  return text;
}

std::optional<TLidActionRecord> LidRecordFromText(const std::string& Text) {
  std::size_t semicolon = Text.find(';');
  std::optional<TPowerGuid> plan = PlanGuidFromText(Text.substr(0, semicolon));
  if (!plan || semicolon == std::string::npos) return std::nullopt;
  TLidActionRecord record{*plan, {}};
  while (semicolon != std::string::npos) {
    std::size_t start = semicolon + 1;
    semicolon = Text.find(';', start);
    std::string part = TrimBlanks(Text.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
    std::size_t eq = part.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string name = TrimBlanks(part.substr(0, eq));
    std::string digits = TrimBlanks(part.substr(eq + 1));
    if (digits.size() > 9 || !AllDigits(digits)) return std::nullopt;
    std::size_t slot = 0;
    while (slot < record.User.size() && !SameTextAscii(name, LidSourceNames[slot])) ++slot;
    if (slot == record.User.size()) return std::nullopt;
    record.User[slot] = static_cast<std::uint32_t>(std::stoul(digits));
  }
  return record;
}

TWindowsPowerBackend::TWindowsPowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops)
    : FSettings(Settings), FOps(std::move(Ops)), FHold(*FOps) {}

// The execution state and the plan are ReleaseAll's work; the destructor
// only gives back the request object the hold owns.
TWindowsPowerBackend::~TWindowsPowerBackend() = default;

void TWindowsPowerBackend::LoadRecords() {
  if (FRecordsLoaded) return;
  std::string planText = FSettings.ReadSavedPlanGuid();
  std::string modeText = FSettings.ReadSavedOverlay();
  std::string lidText = FSettings.ReadSavedLidAction();
  FUserPlan = PlanGuidFromText(planText);
  FLid = LidRecordFromText(lidText);
  FSourceModes = {};
  std::size_t start = 0;
  while (!modeText.empty() && start <= modeText.size()) {
    std::size_t comma = modeText.find(',', start);
    if (comma == std::string::npos) comma = modeText.size();
    std::optional<TOverlayRecord> record = OverlayRecordFromText(modeText.substr(start, comma - start));
    start = comma + 1;
    if (!record) continue;
    TPowerSource source =
        record->Source == TPowerSource::Unknown ? KnownSource(FOps->PowerSource()) : record->Source;
    // A record this PC can never put back never blocks anything: a PC
    // without power modes (a portable copy killed on a laptop, started on
    // a desktop), or a battery's mode on a PC without a battery.
    if (!FOps->HasOverlays() || (source == TPowerSource::Battery && !FOps->HasBattery())) continue;
    TSourceMode& slot = FSourceModes[SlotOf(source)];
    if (!slot.User) slot.User = record->Overlay;
  }
  // A record that does not parse, or that this PC cannot act on, goes at the
  // next write; one in another form is written back in Kiwo's own.
  FRecordsChanged = PlanRecordText() != planText || ModeRecordText() != modeText || LidRecordText() != lidText;
  FRecordsLoaded = true;
}

std::string TWindowsPowerBackend::PlanRecordText() const {
  return FUserPlan ? PlanGuidToText(*FUserPlan) : std::string();
}

std::string TWindowsPowerBackend::ModeRecordText() const {
  std::string modes;
  for (std::size_t s = 0; s < FSourceModes.size(); ++s) {
    if (!FSourceModes[s].User) continue;
    if (!modes.empty()) modes += ",";
    modes += OverlayRecordToText({*FSourceModes[s].User, SourceOf(s)});
  }
  return modes;
}

std::string TWindowsPowerBackend::LidRecordText() const { return FLid ? LidRecordToText(*FLid) : std::string(); }

void TWindowsPowerBackend::SaveRecords() {
  FRecordsChanged = true;
  FSettings.WriteRecords(PlanRecordText(), ModeRecordText(), LidRecordText());
  FRecordsChanged = false;
}

void TWindowsPowerBackend::SaveIfChanged() {
  if (FRecordsChanged) SaveRecords();
}

std::size_t TWindowsPowerBackend::PresentSlot() const { return SlotOf(KnownSource(FOps->PowerSource())); }

bool TWindowsPowerBackend::KiwosPlan(const TPowerGuid& Active) const {
  // This run's plan exactly; for a record an earlier run left, either of
  // Kiwo's two.
  return FPlanMode != kmOff ? Active == *PlanOf(FPlanMode) : IsKiwoPlan(Active);
}

bool TWindowsPowerBackend::KiwosMode(const TSourceMode& Slot, const TPowerGuid& Now) {
  return Slot.Set ? Now == *Slot.Set : IsKiwoOverlay(Now);
}

template <typename TField, typename TValue>
void TWindowsPowerBackend::RecordFirst(TField& Field, TValue Value) {
  // On record before the switch, so that a crash right after it still lets
  // the next start put the user's choice back. A write that raises leaves
  // both the record and the PC as they were.
  TField previous = Field;
  Field = std::move(Value);
  try {
    SaveRecords();
  } catch (...) {
    Field = previous;
    throw;
  }
}

bool TWindowsPowerBackend::HoldsRecords() const {
  return FUserPlan.has_value() || FSourceModes[0].User.has_value() ||
         FSourceModes[1].User.has_value() || FLid.has_value();
}

bool TWindowsPowerBackend::HoldLid() {
  LoadRecords();
  std::optional<TPowerGuid> active = ActivePlan();
  if (FLid) {
    if (!active || *active == FLid->Plan) return true;
    // The user picked another plan while the lid did nothing: the old
    // plan's action goes back, and the new plan's lid does nothing.
    if (!PutBackLid()) return false;
  }
  // A policy that manages the lid action wins over Kiwo, and a plan without
  // the setting (a PC without a lid) has nothing to change.
  if (!active || FOps->PowerSettingAccessCheck(LidCloseAction) != 0) return false;
  TLidActionRecord record{*active, {}};
  for (std::size_t s = 0; s < record.User.size(); ++s) {
    std::uint32_t value = 0;
    if (FOps->PowerReadValueIndex(*active, SourceOf(s), SystemButtonSubgroup, LidCloseAction, value) != 0)
      return false;
    if (value != LidDoesNothing) record.User[s] = value;
  }
  if (!record.User[0] && !record.User[1]) return true;
  RecordFirst(FLid, record);
  bool ok = true;
  for (std::size_t s = 0; s < record.User.size() && ok; ++s) {
    if (record.User[s])
      ok = FOps->PowerWriteValueIndex(*active, SourceOf(s), SystemButtonSubgroup, LidCloseAction,
                                      LidDoesNothing) == 0;
  }
  // A plan's values apply when it is made active again.
  if (ok) ok = FOps->PowerSetActiveScheme(&*active) == 0;
  if (ok) return true;
  // Only what Kiwo changed goes back; a file error then wins.
  PutBackLid();
  return false;
}

bool TWindowsPowerBackend::PutBackLid() {
  LoadRecords();
  if (!FLid) {
    SaveIfChanged();
    return true;
  }
  bool ok = true;
  bool wrote = false;
  for (std::size_t s = 0; s < FLid->User.size(); ++s) {
    if (!FLid->User[s]) continue;
    std::uint32_t now = 0;
    std::uint32_t read =
        FOps->PowerReadValueIndex(FLid->Plan, SourceOf(s), SystemButtonSubgroup, LidCloseAction, now);
    if (read != 0 && !IsNoSuchPlan(read)) {
      ok = false;
      continue;
    }
    // A plan deleted since, or an action the user chose since: nothing of
    // Kiwo's is left to put back.
    if (read == 0 && now == LidDoesNothing) {
      if (FOps->PowerWriteValueIndex(FLid->Plan, SourceOf(s), SystemButtonSubgroup, LidCloseAction,
                                     *FLid->User[s]) != 0) {
        ok = false;
        continue;
      }
      wrote = true;
    }
    FLid->User[s].reset();
    FRecordsChanged = true;
  }
  // Written into the plan; in force once it is made active again, which
  // only the active plan may be.
  if (wrote) {
    std::optional<TPowerGuid> active = ActivePlan();
    if (active && *active == FLid->Plan && FOps->PowerSetActiveScheme(&FLid->Plan) != 0) ok = false;
  }
  if (!FLid->User[0] && !FLid->User[1]) FLid.reset();
  SaveIfChanged();
  return ok;
}

bool TWindowsPowerBackend::SetLidClosedStaysAwake(bool On) {
  FLidWanted = On;
  FLidRefused = false;
  if (On && IsAwakeMode(HeldMode()))
    FLidRefused = !HoldLid();
  else
    PutBackLid();
  return !FLidRefused;
}

std::optional<TPowerGuid> TWindowsPowerBackend::ActivePlan() {
  TPowerGuid plan{};
  if (FOps->PowerGetActiveScheme(plan) != 0) return std::nullopt;
  return plan;
}

bool TWindowsPowerBackend::SwitchToPlan(TKiwoMode Mode, const TPowerGuid& Plan) {
  LoadRecords();
  std::optional<TPowerGuid> active = ActivePlan();
  // The record stands while a plan of Kiwo's is what it stands for: moving
  // between the two plan modes must not record Kiwo's own plan as the
  // user's. Once the user picked another plan, that one is recorded anew.
  bool keep = FUserPlan && (!active || KiwosPlan(*active));
  if (!keep) {
    if (!active) return false;
    RecordFirst(FUserPlan, active);
  }
  if (FOps->PowerSetActiveScheme(&Plan) == 0) {
    FPlanMode = Mode;
    return true;
  }
  if (!keep) {
    FUserPlan.reset();
    SaveRecords();
  }
  return false;
}

bool TWindowsPowerBackend::RestoreSavedPlan() {
  LoadRecords();
  if (!FUserPlan) {
    SaveIfChanged();
    return true;
  }
  return PutBackPlan(ActivePlan());
}

bool TWindowsPowerBackend::PutBackPlan(const std::optional<TPowerGuid>& Active) {
  // Kiwo owns only what it set: a plan the user picked since is theirs, and
  // the record goes. Where Windows cannot tell, the plan goes back.
  bool kiwos = !Active || KiwosPlan(*Active);
  if (Active && *Active == *FUserPlan) kiwos = false;
  if (kiwos) {
    std::uint32_t result = FOps->PowerSetActiveScheme(&*FUserPlan);
    // A plan this PC does not have (a portable copy that crashed on another
    // PC left it) would block the keep-awake modes for ever: dropped, unless
    // Kiwo's own plan of this run is in force, which then must not be
    // forgotten.
    if (result != 0 && !(IsNoSuchPlan(result) && FPlanMode == kmOff)) {
      // Still Kiwo's plan (one an earlier run left): the PC is in that plan
      // mode by Kiwo's doing, and the tray must say so.
      if (FPlanMode == kmOff && Active) FPlanMode = ModeOfPlan(*Active);
      return false;
    }
  }
  FPlanMode = kmOff;
  FUserPlan.reset();
  SaveRecords();
  return true;
}

bool TWindowsPowerBackend::ReadsBack(const TPowerGuid& Overlay) {
  for (int i = 0; i < ReadBackTries; ++i) {
    if (i > 0) FOps->Wait(ReadBackPauseMs);
    TPowerGuid actual{};
    if (FOps->PowerGetActualOverlayScheme(&actual) == 0 && actual == Overlay) return true;
  }
  return false;
}

bool TWindowsPowerBackend::SetPresentMode(const TPowerGuid& Overlay) {
  TSourceMode& slot = FSourceModes[PresentSlot()];
  TPowerGuid now{};
  bool read = FOps->PowerGetEffectiveOverlayScheme(&now) == 0;
  // As with the plan: the record stands while Kiwo's mode is what the
  // source holds; a mode the user picked since is recorded anew.
  bool keep = slot.User && (!read || KiwosMode(slot, now));
  if (!keep) {
    if (!read) return false;
    RecordFirst(slot, TSourceMode{now, std::nullopt});
  }
  bool set = FOps->PowerSetActiveOverlayScheme(Overlay) == 0;
  // Windows may accept the call and still not apply the mode (another plan
  // in force, a policy): only the mode read back counts. What Windows
  // accepted is Kiwo's all the same, to be put back.
  if (set) slot.Set = Overlay;
  if (set && ReadsBack(Overlay)) return true;
  if (!keep) {
    // Only what Kiwo changed goes back.
    if (set) FOps->PowerSetActiveOverlayScheme(*slot.User);
    slot = {};
    SaveRecords();
  }
  return false;
}

bool TWindowsPowerBackend::SwitchToOverlay(TKiwoMode Mode, const TPowerGuid& Overlay) {
  if (!FOps->HasOverlays()) return false;
  // A power mode acts only on Balanced (or a plan made from it): the user's
  // own plan comes back first.
  if (!RestoreSavedPlan()) return false;
  if (!SetPresentMode(Overlay)) return false;
  FOverlayMode = Mode;
  return true;
}

bool TWindowsPowerBackend::PutBackMode(std::size_t Slot, bool Present) {
  TSourceMode& slot = FSourceModes[Slot];
  if (!slot.User) return true;
  if (!FOps->HasOverlays()) {
    slot = {};  // can never go back on this PC
    FRecordsChanged = true;
    return true;
  }
  // Windows sets the power mode of the present source only, unless it offers
  // a setter for each: the other source's mode then goes back once the PC
  // runs on it again, and stays on record until then.
  if (!Present && !FOps->HasSourceModes()) return true;
  TPowerSource source = SourceOf(Slot);
  TPowerGuid now{};
  bool read = (Present ? FOps->PowerGetEffectiveOverlayScheme(&now)
                       : FOps->PowerGetUserConfiguredPowerMode(source, &now)) == 0;
  bool kiwos = !read || KiwosMode(slot, now);
  if (read && now == *slot.User) kiwos = false;
  if (kiwos) {
    std::uint32_t result = Present ? FOps->PowerSetActiveOverlayScheme(*slot.User)
                                   : FOps->PowerSetUserConfiguredPowerMode(source, *slot.User);
    if (result != 0) {
      // Kept for a later attempt; what the source holds is Kiwo's.
      if (Present && read && IsKiwoOverlay(now)) slot.Set = now;
      return false;
    }
  }
  slot = {};
  FRecordsChanged = true;
  return true;
}

bool TWindowsPowerBackend::RestoreSavedOverlay() {
  LoadRecords();
  std::size_t present = PresentSlot();
  bool ok = PutBackMode(present, true);
  PutBackMode(1 - present, false);
  if (ok) FOverlayMode = kmOff;
  const std::optional<TPowerGuid>& held = FSourceModes[present].Set;
  if (!ok && FOverlayMode == kmOff && held) FOverlayMode = ModeOfOverlay(*held);
  SaveIfChanged();
  return ok;
}

bool TWindowsPowerBackend::RestoreSaved() {
  // Both are tried, whatever the first met; a raised error goes on after.
  std::exception_ptr error;
  bool overlay = false;
  KeepingTheFirstError(error, [&] { overlay = RestoreSavedOverlay(); });
  bool plan = RestoreSavedPlan();
  if (error) std::rethrow_exception(error);
  return overlay && plan;
}

bool TWindowsPowerBackend::SwitchPlanMode(TKiwoMode Mode, const TPowerGuid& Plan,
                                          const TPowerGuid& Overlay) {
  if (!SetExecState(false, false)) return false;
  // The published plan first: where it exists, nothing changes for this
  // machine; a power mode Kiwo set before goes back first, since Windows
  // applies power modes only on Balanced. Between the two plan modes on a PC
  // that has only power modes, the mode changes in place: the user's own
  // never comes back in between.
  if (FOverlayMode == kmOff && RestoreSavedOverlay() && SwitchToPlan(Mode, Plan)) return true;
  return SwitchToOverlay(Mode, Overlay);
}

bool TWindowsPowerBackend::ApplyMode(TKiwoMode Mode) {
  FScreenOn = false;
  FLidRefused = false;
  switch (Mode) {
    case kmOff: {
      // A plan that will not come back, or a file that raised on the way,
      // must not keep the PC awake: the error goes on once the PC is let go.
      std::exception_ptr error;
      KeepingTheFirstError(error, [&] { RestoreSaved(); });
      KeepingTheFirstError(error, [&] { PutBackLid(); });
      bool ok = SetExecState(false, false);
      if (error) std::rethrow_exception(error);
      return ok;
    }
    case kmKeepScreenOn:
    case kmKeepPcAwake: {
      if (!FLidWanted) PutBackLid();
      bool ok = RestoreSaved() && SetExecState(Mode == kmKeepScreenOn && !FDisplayMaySleep, true);
      FScreenOn = ok && Mode == kmKeepScreenOn;
      if (!ok) {
        PutBackLid();
        return false;
      }
      if (FLidWanted) FLidRefused = !HoldLid();
      return true;
    }
    case kmPowerSaver:
      // Plan modes leave the lid as the user set it.
      PutBackLid();
      return SwitchPlanMode(kmPowerSaver, PowerSaverPlan, BestEfficiencyOverlay);
    case kmHighPerf:
      PutBackLid();
      return SwitchPlanMode(kmHighPerf, HighPerformancePlan, BestPerformanceOverlay);
  }
  return false;
}

bool TWindowsPowerBackend::ReleaseAll() {
  // Let go first: a restore that raises leaves nothing held.
  SetExecState(false, false);
  return RestoreAll();
}

bool TWindowsPowerBackend::RestoreAll() {
  std::exception_ptr error;
  bool lid = false;
  KeepingTheFirstError(error, [&] { lid = PutBackLid(); });
  bool saved = RestoreSaved();
  if (error) std::rethrow_exception(error);
  return lid && saved;
}

bool TWindowsPowerBackend::RecoverFromUncleanExit() {
  // What the last run left is read anew; only an unclean end is acted on.
  FRecordsLoaded = false;
  if (FSettings.ReadCleanExit()) {
    LoadRecords();
    // A lid action goes back only where it is still Kiwo's "do nothing":
    // whatever the file says of the last exit, that is always safe.
    return PutBackLid();
  }
  return RestoreAll();
}

void TWindowsPowerBackend::FollowChanges() {
  if (!FRecordsLoaded) return;
  std::exception_ptr error;
  // Another plan made active while an awake mode makes the lid do nothing:
  // the lid follows. A record kept after a refused restore is no hold.
  KeepingTheFirstError(error, [&] {
    if (FLid && FLidWanted && !FLidRefused && IsAwakeMode(HeldMode())) FLidRefused = !HoldLid();
  });
  // The user picked another plan in the Control Panel over Kiwo's: theirs
  // stands, and the record goes.
  KeepingTheFirstError(error, [&] {
    if (FPlanMode == kmOff) return;
    std::optional<TPowerGuid> active = ActivePlan();
    if (active && !KiwosPlan(*active)) PutBackPlan(active);
  });
  bool records = FSourceModes[0].User || FSourceModes[1].User;
  if (FOverlayMode == kmOff && !records) {
    if (error) std::rethrow_exception(error);
    return;
  }
  TSourceMode& slot = FSourceModes[PresentSlot()];
  KeepingTheFirstError(error, [&] {
    if (FOverlayMode == kmOff) {
      // A record left for the source now in use (by this run before the
      // change, or by an earlier one) goes back now.
      if (slot.User) RestoreSavedOverlay();
    } else {
      const TPowerGuid& kiwo = *OverlayOf(FOverlayMode);
      if (slot.Set && *slot.Set == kiwo) {
        TPowerGuid now{};
        if (FOps->PowerGetEffectiveOverlayScheme(&now) == 0 && !(now == kiwo)) {
          // The user picked another mode in Settings: theirs stands on this
          // source, and Kiwo's mode ends everywhere.
          slot = {};
          FRecordsChanged = true;
          FOverlayMode = kmOff;
          RestoreSavedOverlay();
        }
      } else {
        // The PC moved to another source: the mode the user asked for holds
        // there too, recorded and set as on the first.
        bool ok = false;
        try {
          ok = SetPresentMode(kiwo);
        } catch (...) {
          FOverlayMode = kmOff;
          throw;
        }
        if (!ok) {
          FOverlayMode = kmOff;
          RestoreSavedOverlay();
        }
      }
    }
  });
  if (error) std::rethrow_exception(error);
}

TKiwoMode TWindowsPowerBackend::HeldMode() const {
  if (FPlanMode != kmOff) return FPlanMode;
  if (FOverlayMode != kmOff) {
    // Held only where Kiwo's mode is set on the source in use.
    const std::optional<TPowerGuid>& set = FSourceModes[PresentSlot()].Set;
    if (set && *set == *OverlayOf(FOverlayMode)) return FOverlayMode;
  }
  std::uint32_t flags = FHold.Flags();
  if ((flags & ES_DISPLAY_REQUIRED_FLAG) != 0) return kmKeepScreenOn;
  // Locked with the display let go: still Keep Screen On, as long as the
  // system is held.
  if (FScreenOn && (flags & ES_SYSTEM_REQUIRED_FLAG) != 0) return kmKeepScreenOn;
  if ((flags & ES_SYSTEM_REQUIRED_FLAG) != 0 || FHold.RequestActive()) return kmKeepPcAwake;
  return kmOff;
}

void TWindowsPowerBackend::LetDisplaySleep(bool MaySleep) {
  FDisplayMaySleep = MaySleep;
  if (FScreenOn) SetExecState(!MaySleep, true);
}

TPowerStatus TWindowsPowerBackend::PowerStatus() {
  TPowerStatus status;
  status.OnBattery = FOps->PowerSource() == TPowerSource::Battery;
  status.BatteryPercent = FOps->BatteryPercent();
  return status;
}

IPowerBackendRef CreatePowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops) {
  return std::make_shared<TWindowsPowerBackend>(Settings, std::move(Ops));
}

#ifdef _WIN32
IPowerBackendRef CreatePowerBackend(TKiwoSettings& Settings) {
  return CreatePowerBackend(Settings, CreateWin32PowerOps());
}
#endif
