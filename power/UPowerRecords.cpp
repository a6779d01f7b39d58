// The power backend's records: read from the settings file once, kept in
// memory, and written back whole whenever they change.
#include "power/UPowerWindows.h"

#include <algorithm>

#include "common/UText.h"
#include "settings/USettings.h"

namespace {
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
    std::optional<TPowerGuid> guid = PlanGuidFromText(SubText(Text, start, bar - start));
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
    std::string entry = TrimBlanks(SubText(Text, start, comma - start));
    start = comma + 1;
    std::size_t semicolon = entry.find(';');
    TPowerSource source = Present;
    if (semicolon != std::string::npos) {
      std::string name = TrimBlanks(SubText(entry, semicolon + 1));
      if (SameTextAscii(name, "mains"))
        source = TPowerSource::Mains;
      else if (SameTextAscii(name, "battery"))
        source = TPowerSource::Battery;
      else
        continue;
    }
    entries.emplace_back(TrimBlanks(SubText(entry, 0, semicolon)), source);
  }
  return entries;
}
const char* SourceName(std::size_t Source) { return Source == 1 ? "battery" : "mains"; }
}  // namespace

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
  FSourceIndex = SourceIndex(present);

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
    TBorrow& mode = FModes[SourceIndex(source)];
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
      lid.User[s] = static_cast<std::uint32_t>(DigitsValue(record->User));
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
  return displayPending || owed(FPlan) || owed(FModes[FSourceIndex]) || owed(FLids[0]) ||
         owed(FLids[1]);
}

