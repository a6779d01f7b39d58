#include "power/UPowerWindows.h"

#include <algorithm>

#include "common/UText.h"
#include "settings/USettings.h"

namespace {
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
TKiwoMode ModeOfValue(const std::string& Value) {
  if (Value == PlanGuidToText(PowerSaverPlan) || Value == PlanGuidToText(BestEfficiencyOverlay)) return kmPowerSaver;
  if (Value == PlanGuidToText(HighPerformancePlan) || Value == PlanGuidToText(BestPerformanceOverlay))
    return kmHighPerf;
  return kmOff;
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

std::string JoinValues(const std::vector<std::string>& Values) {
  std::string text;
  for (const std::string& v : Values) text += (text.empty() ? "" : "|") + v;
  return text;
}
// Kiwo's values of a record: GUIDs separated by "|"; nothing when any part
// does not parse (then the record reads as an earlier version's).
std::vector<std::string> SplitGuids(const std::string& Text) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while (!Text.empty() && start <= Text.size()) {
    std::size_t bar = std::min(Text.find('|', start), Text.size());
    std::optional<TPowerGuid> guid = PlanGuidFromText(Text.substr(start, bar - start));
    if (!guid) return {};
    values.push_back(PlanGuidToText(*guid));
    start = bar + 1;
  }
  return values;
}
// "{GUID}[|{GUID}];mains,..." cut into its entries with their sources.
std::vector<std::pair<std::string, TPowerSource>> SourceEntries(const std::string& Text, TPowerSource Present) {
  std::vector<std::pair<std::string, TPowerSource>> entries;
  std::size_t start = 0;
  while (!Text.empty() && start <= Text.size()) {
    std::size_t comma = std::min(Text.find(',', start), Text.size());
    std::string entry = TrimBlanks(Text.substr(start, comma - start));
    start = comma + 1;
    std::size_t semicolon = entry.find(';');
    TPowerSource source = Present;
    if (semicolon != std::string::npos) {
      std::string name = TrimBlanks(entry.substr(semicolon + 1));
      if (SameTextAscii(name, "mains"))
        source = TPowerSource::Mains;
      else if (SameTextAscii(name, "battery"))
        source = TPowerSource::Battery;
      else
        continue;
    }
    entries.emplace_back(TrimBlanks(entry.substr(0, semicolon)), source);
  }
  return entries;
}
const char* SourceName(std::size_t Slot) { return Slot == 1 ? "battery" : "mains"; }
}  // namespace

TWindowsPowerBackend::TWindowsPowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops)
    : FSettings(Settings),
      FOps(std::move(Ops)),
      FHold(*FOps),
      FPlanSlot(*FOps),
      FPlan(FPlanSlot),
      FModeSlots{TModeSlot(*FOps, TPowerSource::Mains), TModeSlot(*FOps, TPowerSource::Battery)},
      FModes{TBorrow(FModeSlots[0]), TBorrow(FModeSlots[1])},
      FLidSlots{TLidSlot(*FOps, TPowerSource::Mains), TLidSlot(*FOps, TPowerSource::Battery)},
      FLids{TBorrow(FLidSlots[0]), TBorrow(FLidSlots[1])} {}

// The execution state and the borrowed settings are ReleaseAll's work; the
// destructor only gives back the request object the hold owns.
TWindowsPowerBackend::~TWindowsPowerBackend() = default;

void TWindowsPowerBackend::LoadRecords() {
  if (FRecordsLoaded) return;
  FRecordsLoaded = true;
  TSettingsText file = [this] {
    std::string bytes;
    FSettings.ReadCurrent(bytes);
    return TSettingsText(bytes);
  }();
  TRecordsText text = file.Records();
  // A record of an earlier version keeps only the user's value: it is acted
  // on after a crash of that version, never after a clean end, when it can
  // only be an editor's stale copy.
  bool legacyCounts = !file.CleanExit();
  TPowerSource present = KnownSource(FOps->PowerSource());
  FSourceSlot = SlotOf(present);

  FPlan.Drop();
  if (std::optional<TPowerGuid> user = PlanGuidFromText(text.Plan)) {
    std::vector<std::string> kiwo = SplitGuids(text.PlanKiwo);
    if (!kiwo.empty() || legacyCounts) FPlan.Load({PlanGuidToText(*user), kiwo});
  }
  for (TBorrow& mode : FModes) mode.Drop();
  auto kiwoModes = SourceEntries(text.OverlayKiwo, present);
  for (const auto& [userText, source] : SourceEntries(text.Overlay, present)) {
    std::optional<TPowerGuid> user = PlanGuidFromText(userText);
    if (!user) continue;
    // A record this PC can never put back never blocks anything: a PC
    // without power modes (a portable copy killed on a laptop, started on
    // a desktop), or a battery's mode on a PC without a battery.
    if (!FOps->HasOverlays() || (source == TPowerSource::Battery && !FOps->HasBattery())) continue;
    TBorrow& mode = FModes[SlotOf(source)];
    if (mode.Record()) continue;
    std::vector<std::string> kiwo;
    for (const auto& [kiwoText, kiwoSource] : kiwoModes)
      if (kiwoSource == source) kiwo = SplitGuids(kiwoText);
    if (!kiwo.empty() || legacyCounts) mode.Load({PlanGuidToText(*user), kiwo});
  }
  for (TBorrow& lid : FLids) lid.Drop();
  if (std::optional<TLidActionRecord> lid = LidRecordFromText(text.Lid)) {
    for (std::size_t s = 0; s < FLids.size(); ++s) {
      FLidSlots[s].SetPlan(lid->Plan);
      if (lid->User[s]) FLids[s].Load({std::to_string(*lid->User[s]), {LidDoesNothingText()}});
    }
  }
  // A record that does not parse, or that this PC cannot act on, goes at the
  // next write; one in another form is written back in Kiwo's own.
  FRecordsChanged = Records() != text;
}

TRecordsText TWindowsPowerBackend::Records() const {
  TRecordsText text;
  if (const auto& plan = FPlan.Record()) {
    text.Plan = plan->User;
    text.PlanKiwo = JoinValues(plan->Kiwo);
  }
  for (std::size_t s = 0; s < FModes.size(); ++s) {
    const auto& mode = FModes[s].Record();
    if (!mode) continue;
    std::string suffix = std::string(";") + SourceName(s);
    text.Overlay += (text.Overlay.empty() ? "" : ",") + mode->User + suffix;
    if (!mode->Kiwo.empty()) text.OverlayKiwo += (text.OverlayKiwo.empty() ? "" : ",") + JoinValues(mode->Kiwo) + suffix;
  }
  TLidActionRecord lid{FLidSlots[0].Plan(), {}};
  for (std::size_t s = 0; s < FLids.size(); ++s) {
    const auto& record = FLids[s].Record();
    if (record && record->User.size() <= 9 && AllDigits(record->User))
      lid.User[s] = static_cast<std::uint32_t>(std::stoul(record->User));
  }
  if (lid.User[0] || lid.User[1]) text.Lid = LidRecordToText(lid);
  return text;
}

void TWindowsPowerBackend::SaveRecords() {
  FRecordsChanged = true;
  FSettings.WriteRecords(Records());
  FRecordsChanged = false;
}

void TWindowsPowerBackend::SaveIfChanged() {
  if (FRecordsChanged) SaveRecords();
}

bool TWindowsPowerBackend::HoldsRecords() const { return !Records().Empty(); }

bool TWindowsPowerBackend::Owes() const {
  auto owed = [](const TBorrow& b) { return b.State() == TBorrowState::Owed || b.FollowPending(); };
  bool displayPending = FScreenOn && !FDisplayMaySleep && (FHold.Flags() & ES_DISPLAY_REQUIRED_FLAG) == 0;
  return displayPending || owed(FPlan) || owed(FModes[FSourceSlot]) || owed(FLids[0]) ||
         owed(FLids[1]);
}

std::size_t TWindowsPowerBackend::PresentSlot() {
  FSourceSlot = SlotOf(KnownSource(FOps->PowerSource()));
  return FSourceSlot;
}

bool TWindowsPowerBackend::GiveBackModes() {
  FModesMode = kmOff;
  std::size_t present = PresentSlot();
  std::exception_ptr error;
  bool ok = false;
  KeepingTheFirstError(error, [&] { ok = FModes[present].GiveBack(Saver()); });
  // Where Windows offers no setter per source, the other source's mode goes
  // back once the PC runs on it again, and stays on record until then.
  KeepingTheFirstError(error, [&] { FModes[1 - present].GiveBack(Saver()); });
  if (error) std::rethrow_exception(error);
  return ok;
}

bool TWindowsPowerBackend::GiveBackPlanModes() {
  std::exception_ptr error;
  bool modes = false;
  bool plan = false;
  KeepingTheFirstError(error, [&] { modes = GiveBackModes(); });
  KeepingTheFirstError(error, [&] { plan = FPlan.GiveBack(Saver()); });
  if (error) std::rethrow_exception(error);
  return modes && plan;
}

bool TWindowsPowerBackend::BorrowPlan(TKiwoMode Mode) {
  if (FPlan.Borrow(PlanGuidToText(*PlanOf(Mode)), Saver())) return true;
  if (FPlan.LastWrite() == TSlotAnswer::Gone) FMissingPlans.push_back(Mode);
  return false;
}

bool TWindowsPowerBackend::BorrowModes(TKiwoMode Mode) {
  if (!FOps->HasOverlays()) return false;
  // A power mode acts only on Balanced (or a plan made from it): the plan
  // it acts on is the user's, and another plan made active ends it.
  TSlotRead plan = FPlanSlot.Read();
  if (plan.Answer != TSlotAnswer::Done) return false;
  // A borrow that raises leaves the mode held as it was, and so this.
  std::size_t present = PresentSlot();
  if (!FModes[present].Borrow(PlanGuidToText(*OverlayOf(Mode)), Saver())) {
    FModesMode = kmOff;
    return false;
  }
  // The user's own mode may be Kiwo's already: it counts only where
  // Windows applies it, which a plan not made from Balanced does not.
  if (!FModeSlots[present].Applies(*OverlayOf(Mode))) {
    FModesMode = kmOff;
    FModes[present].GiveBack(Saver());
    return false;
  }
  FModesMode = Mode;
  FModesPlan = plan.Value;
  return true;
}

bool TWindowsPowerBackend::SwitchPlanMode(TKiwoMode Mode) {
  bool missing = std::find(FMissingPlans.begin(), FMissingPlans.end(), Mode) != FMissingPlans.end();
  // Between the two plan modes on a PC without the target's plan, the power
  // mode changes in place: the user's own never comes back in between.
  if (FModesMode != kmOff && missing) return BorrowModes(Mode);
  // The published plan first: where it exists, nothing changes for this
  // machine. A power mode Kiwo set goes back first, since Windows applies
  // power modes only on Balanced.
  if (!missing) {
    if (!GiveBackModes()) return false;
    if (BorrowPlan(Mode)) return true;
  }
  // Through the power mode, on the user's own plan.
  if (!FOps->HasOverlays() || !FPlan.GiveBack(Saver())) return false;
  return BorrowModes(Mode);
}

bool TWindowsPowerBackend::HoldLid() {
  TSlotRead active = FPlanSlot.Read();
  if (active.Answer != TSlotAnswer::Done) return false;
  if (!FLidHeld || PlanGuidToText(FLidSlots[0].Plan()) != active.Value) {
    // The hold moves to the plan in force: the old plan's action goes back
    // first, and a record that cannot go back keeps the hold where it is.
    if (!GiveBackLid()) return false;
    for (TLidSlot& slot : FLidSlots) slot.SetPlan(*PlanGuidFromText(active.Value));
  }
  FLidHeld = true;
  bool ok = true;
  for (std::size_t s = 0; s < FLids.size(); ++s) {
    // A policy that manages a source's lid action wins over Kiwo there.
    if (FOps->PowerSettingAccessCheck(SourceOf(s), LidCloseAction) != 0) {
      ok = false;
      continue;
    }
    if (!FLids[s].Borrow(LidDoesNothingText(), Saver())) ok = false;
  }
  return ok;
}

bool TWindowsPowerBackend::GiveBackLid() {
  FLidHeld = false;
  std::exception_ptr error;
  bool ok = true;
  for (TBorrow& lid : FLids)
    KeepingTheFirstError(error, [&] {
      if (!lid.GiveBack(Saver())) ok = false;
    });
  if (error) std::rethrow_exception(error);
  return ok;
}

bool TWindowsPowerBackend::GiveBackAll() {
  std::exception_ptr error;
  bool lid = false;
  bool plan = false;
  KeepingTheFirstError(error, [&] { lid = GiveBackLid(); });
  KeepingTheFirstError(error, [&] { plan = GiveBackPlanModes(); });
  KeepingTheFirstError(error, [&] { SaveIfChanged(); });
  if (error) std::rethrow_exception(error);
  return lid && plan;
}

bool TWindowsPowerBackend::SetLidClosedStaysAwake(bool On) {
  LoadRecords();
  FLidWanted = On;
  FLidRefused = false;
  TKiwoMode held = HeldMode();
  if (On && IsAwakeMode(held))
    FLidRefused = !HoldLid();
  else
    GiveBackLid();
  return !FLidRefused;
}

bool TWindowsPowerBackend::ApplyMode(TKiwoMode Mode) {
  LoadRecords();
  bool ok = ApplyLoaded(Mode);
  // A record that did not parse, or one this PC cannot act on, goes now.
  SaveIfChanged();
  return ok;
}

bool TWindowsPowerBackend::ApplyLoaded(TKiwoMode Mode) {
  FLidRefused = false;
  switch (Mode) {
    case kmOff: {
      // A plan that will not come back, or a file that raised on the way,
      // must not keep the PC awake: the error goes on once the PC is let go.
      std::exception_ptr error;
      KeepingTheFirstError(error, [&] { GiveBackPlanModes(); });
      KeepingTheFirstError(error, [&] { GiveBackLid(); });
      FScreenOn = false;
      bool ok = FHold.Set(false, false);
      KeepingTheFirstError(error, [&] { SaveIfChanged(); });
      if (error) std::rethrow_exception(error);
      return ok;
    }
    case kmKeepScreenOn:
    case kmKeepPcAwake: {
      if (!FLidWanted) GiveBackLid();
      bool ok = GiveBackPlanModes() && FHold.Set(Mode == kmKeepScreenOn && !FDisplayMaySleep, true);
      FScreenOn = ok && Mode == kmKeepScreenOn;
      if (!ok) {
        GiveBackLid();
        return false;
      }
      if (FLidWanted) FLidRefused = !HoldLid();
      return true;
    }
    case kmPowerSaver:
    case kmHighPerf:
      // Plan modes leave the lid as the user set it.
      GiveBackLid();
      if (!FHold.Set(false, false)) return false;
      FScreenOn = false;
      return SwitchPlanMode(Mode);
  }
  return false;
}

bool TWindowsPowerBackend::ReleaseAll() {
  LoadRecords();
  // Let go first: a give-back that raises leaves nothing held. Done only
  // when everything is.
  FScreenOn = false;
  bool released = FHold.Set(false, false);
  return GiveBackAll() && released;
}

bool TWindowsPowerBackend::RecoverFromUncleanExit() {
  // What the last run left is read anew and given back whatever the file
  // says of the last exit: a record Kiwo keeps is Kiwo's value and the
  // user's, and goes back only while Kiwo's value is in force, so a record
  // that stands after a clean end (one Windows refused) is safe to retry.
  FRecordsLoaded = false;
  LoadRecords();
  return GiveBackAll();
}

void TWindowsPowerBackend::FollowPlanModes() {
  // The user picked another plan over Kiwo's: theirs stands, and the record
  // goes; a plan owed is asked for again.
  FPlan.Follow(Saver());
  std::size_t present = PresentSlot();
  if (FModesMode != kmOff) {
    TSlotRead plan = FPlanSlot.Read();
    TBorrow& mode = FModes[present];
    bool ends = false;
    if (plan.Answer == TSlotAnswer::Done && plan.Value != FModesPlan) {
      // The user made a plan of their own active: no power mode applies
      // there, and Kiwo's ends.
      ends = true;
    } else if (mode.State() == TBorrowState::Held) {
      // The user picked another mode in Settings: theirs stands on this
      // source, and Kiwo's mode ends everywhere.
      mode.Follow(Saver());
      ends = mode.State() != TBorrowState::Held;
    } else {
      // The PC moved to another source: the mode the user asked for holds
      // there too, recorded and set as on the first.
      ends = !mode.Borrow(PlanGuidToText(*OverlayOf(FModesMode)), Saver());
    }
    if (ends) GiveBackModes();
  }
  for (TBorrow& mode : FModes)
    if (mode.State() == TBorrowState::Owed) mode.Follow(Saver());
  // A mode of Kiwo's that Windows does not apply (another plan in force)
  // holds nothing: what the tray shows rests on what Windows applies.
  FModeApplies.reset();
  std::string kiwos = FModes[FSourceSlot].KiwoInForce();
  if (!kiwos.empty()) FModeApplies = FModeSlots[FSourceSlot].Applies(*PlanGuidFromText(kiwos));
}

void TWindowsPowerBackend::FollowLid() {
  for (TBorrow& lid : FLids)
    if (lid.State() == TBorrowState::Owed) lid.Follow(Saver());
  if (!FLidHeld) return;
  if (!FLidWanted || !IsAwakeMode(HeldMode())) {
    GiveBackLid();
    return;
  }
  // Another plan made active while an awake mode holds the lid: the hold
  // follows it, whether the old plan's lid needed a record or not. A
  // choice the user made in the plan Kiwo holds stands.
  TSlotRead active = FPlanSlot.Read();
  if (active.Answer == TSlotAnswer::Done && active.Value != PlanGuidToText(FLidSlots[0].Plan())) {
    FLidRefused = !HoldLid();
    return;
  }
  for (TBorrow& lid : FLids) lid.Follow(Saver());
}

void TWindowsPowerBackend::FollowChanges() {
  LoadRecords();
  std::exception_ptr error;
  KeepingTheFirstError(error, [&] { FollowPlanModes(); });
  KeepingTheFirstError(error, [&] { FollowLid(); });
  // A display hold Windows refused once (at an unlock) is asked for again.
  if (FScreenOn && !FDisplayMaySleep && (FHold.Flags() & ES_DISPLAY_REQUIRED_FLAG) == 0) FHold.Set(true, true);
  KeepingTheFirstError(error, [&] { SaveIfChanged(); });
  if (error) std::rethrow_exception(error);
}

TKiwoMode TWindowsPowerBackend::HeldMode() const {
  std::uint32_t flags = FHold.Flags();
  if ((flags & ES_DISPLAY_REQUIRED_FLAG) != 0) return kmKeepScreenOn;
  // Locked with the display let go: still Keep Screen On, as long as the
  // system is held.
  if (FScreenOn && FDisplayMaySleep && (flags & ES_SYSTEM_REQUIRED_FLAG) != 0) return kmKeepScreenOn;
  if ((flags & ES_SYSTEM_REQUIRED_FLAG) != 0 || FHold.RequestActive()) return kmKeepPcAwake;
  // A plan mode is what Kiwo's value in force says: one it holds, or one
  // Windows would not let it give back.
  TKiwoMode plan = ModeOfValue(FPlan.KiwoInForce());
  if (plan != kmOff) return plan;
  if (FModeApplies && !*FModeApplies) return kmOff;
  return ModeOfValue(FModes[FSourceSlot].KiwoInForce());
}

bool TWindowsPowerBackend::LetDisplaySleep(bool MaySleep) {
  FDisplayMaySleep = MaySleep;
  if (FScreenOn) return FHold.Set(!MaySleep, true);
  return true;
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
