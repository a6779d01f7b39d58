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
  if (Text.size() != 38 || Text[0] != '{' || Text[37] != '}' || Text[9] != '-' ||
      Text[14] != '-' || Text[19] != '-' || Text[24] != '-')
    return std::nullopt;
  TPowerGuid guid{};
  std::uint64_t v = 0;
  if (!ReadHex(Text, 1, 8, v)) return std::nullopt;
  guid.Data1 = static_cast<std::uint32_t>(v);
  if (!ReadHex(Text, 10, 4, v)) return std::nullopt;
  guid.Data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(Text, 15, 4, v)) return std::nullopt;
  guid.Data3 = static_cast<std::uint16_t>(v);
  static const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!ReadHex(Text, bytePos[i], 2, v)) return std::nullopt;
    guid.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return guid;
}

namespace {
constexpr const char* MainsSuffix = ";mains";
constexpr const char* BatterySuffix = ";battery";

// A source Windows cannot tell is taken as mains, where desktops are.
TPowerSource KnownSource(TPowerSource Source) {
  return Source == TPowerSource::Battery ? TPowerSource::Battery : TPowerSource::Mains;
}
}  // namespace

std::string OverlayRecordToText(const TOverlayRecord& Record) {
  return PlanGuidToText(Record.Overlay) +
         (Record.Source == TPowerSource::Battery ? BatterySuffix : MainsSuffix);
}

std::optional<TOverlayRecord> OverlayRecordFromText(const std::string& Text) {
  std::optional<TPowerGuid> guid = PlanGuidFromText(Text.substr(0, 38));
  if (!guid) return std::nullopt;
  std::string rest = Text.substr(38);
  if (rest.empty()) return TOverlayRecord{*guid, TPowerSource::Unknown};
  if (rest == MainsSuffix) return TOverlayRecord{*guid, TPowerSource::Mains};
  if (rest == BatterySuffix) return TOverlayRecord{*guid, TPowerSource::Battery};
  return std::nullopt;
}

TWindowsPowerBackend::TWindowsPowerBackend(TKiwoSettings& Settings, IPowerOpsRef Ops)
    : FSettings(Settings), FOps(std::move(Ops)), FRequest(*FOps) {}

TWindowsPowerBackend::~TWindowsPowerBackend() {
  // The execution state and the plan are ReleaseAll's work; the destructor
  // only gives back the request object it owns.
  SetPowerRequest(false);
}

bool TWindowsPowerBackend::SetExecState(bool Display, bool System) {
  std::uint32_t flags = ES_CONTINUOUS_FLAG;
  if (System) flags |= ES_SYSTEM_REQUIRED_FLAG;
  if (Display) flags |= ES_DISPLAY_REQUIRED_FLAG;
  bool ok = FOps->SetThreadExecutionState(flags) != 0;
  // A refused call leaves the thread's state as it was.
  if (ok) FExecFlags = flags;
  // The request follows the System flag even when the execution state
  // failed, and its own outcome is never reported: on systems where power
  // requests are missing the execution state alone keeps the PC awake.
  SetPowerRequest(System);
  return ok;
}

void TWindowsPowerBackend::SetPowerRequest(bool Active) {
  if (Active == FRequestActive) return;
  if (Active) {
    if (!FRequest) FRequest.Reset(FOps->PowerCreateRequest());
    FRequestActive =
        FRequest && FOps->PowerSetRequest(FRequest.Get(), PowerRequestExecutionRequiredType);
    return;
  }
  if (FRequest) FOps->PowerClearRequest(FRequest.Get(), PowerRequestExecutionRequiredType);
  FRequestActive = false;
}

bool TWindowsPowerBackend::SwitchToPlan(TKiwoMode Mode, const TPowerGuid& Plan) {
  std::string saved = FSettings.ReadSavedPlanGuid();
  if (!saved.empty()) {
    // The user's plan is already on record; moving between the two plan
    // modes must not overwrite it with the plan Kiwo itself switched to.
    FSavedPlan = saved;
    if (FOps->PowerSetActiveScheme(&Plan) != 0) return false;
    FPlanMode = Mode;
    return true;
  }
  TPowerGuid* active = nullptr;
  if (FOps->PowerGetActiveScheme(&active) != 0) return false;
  std::string text = PlanGuidToText(*active);
  FOps->LocalFree(active);  // the seam's own release, right after the one read
  // On record before the switch, so that a crash right after it still lets
  // the next start put the user's plan back. A write that raises leaves the
  // plan untouched.
  FSettings.WriteSavedPlanGuid(text);
  FSavedPlan = text;
  if (FOps->PowerSetActiveScheme(&Plan) == 0) {
    FPlanMode = Mode;
    return true;
  }
  FSavedPlan.clear();
  FSettings.WriteSavedPlanGuid("");
  return false;
}

std::string TWindowsPowerBackend::ReadRecord(std::string (TKiwoSettings::*Read)(),
                                             const std::string& Memory,
                                             std::exception_ptr& ReadError) {
  std::string text;
  try {
    text = (FSettings.*Read)();
  } catch (const std::exception&) {
    // Without the file, what this run recorded still goes back; the error
    // is reported once that is done.
    if (Memory.empty()) throw;
    ReadError = std::current_exception();
    return Memory;
  }
  return text.empty() ? Memory : text;
}

bool TWindowsPowerBackend::RestoreSavedPlan() {
  std::exception_ptr readError;
  std::string text = ReadRecord(&TKiwoSettings::ReadSavedPlanGuid, FSavedPlan, readError);
  bool ok = true;
  if (!text.empty()) {
    std::optional<TPowerGuid> plan = PlanGuidFromText(text);
    std::uint32_t result = plan ? FOps->PowerSetActiveScheme(&*plan) : 0;
    // A plan this PC does not have (a portable copy that crashed on another
    // PC left it) would block the keep-awake modes for ever: dropped, unless
    // Kiwo's own plan is in force, which then must not be forgotten.
    bool drop = !plan || (result == NoSuchPlanError && FPlanMode == kmOff);
    ok = result == 0 || drop;
    if (ok) {
      if (result == 0) FPlanMode = kmOff;
      FSavedPlan.clear();
      if (!readError) FSettings.WriteSavedPlanGuid("");
    }
  }
  if (readError) std::rethrow_exception(readError);
  return ok;
}

bool TWindowsPowerBackend::SwitchToOverlay(TKiwoMode Mode, const TPowerGuid& Overlay) {
  if (!FOps->HasOverlays()) return false;
  // A power mode acts only on Balanced (or a plan made from it): the user's
  // own plan comes back first.
  if (!RestoreSavedPlan()) return false;
  TPowerSource source = KnownSource(FOps->PowerSource());
  std::string saved = FSettings.ReadSavedOverlay();
  std::optional<TOverlayRecord> record = OverlayRecordFromText(saved);
  // The user's mode of the other source is on record and not yet back:
  // a second record would lose one of the two.
  if (record && record->Source != TPowerSource::Unknown && record->Source != source) return false;
  TPowerGuid user{};
  bool fresh = !record;
  if (fresh) {
    if (FOps->PowerGetEffectiveOverlayScheme(&user) != 0) return false;
    // On record before the switch, as the plan is.
    std::string text = OverlayRecordToText({user, source});
    FSettings.WriteSavedOverlay(text);
    FSavedOverlay = text;
  } else {
    FSavedOverlay = saved;
  }
  bool set = FOps->PowerSetActiveOverlayScheme(Overlay) == 0;
  TPowerGuid actual{};
  // Windows may accept the call and still not apply the mode (another plan
  // in force, a policy): only the mode read back counts.
  if (set && FOps->PowerGetActualOverlayScheme(&actual) == 0 && actual == Overlay) {
    FOverlayMode = Mode;
    FOverlaySource = source;
    return true;
  }
  if (fresh) {
    // Only what Kiwo changed goes back.
    if (set) FOps->PowerSetActiveOverlayScheme(user);
    FSavedOverlay.clear();
    FSettings.WriteSavedOverlay("");
  }
  return false;
}

bool TWindowsPowerBackend::RestoreSavedOverlay() {
  std::exception_ptr readError;
  std::string text = ReadRecord(&TKiwoSettings::ReadSavedOverlay, FSavedOverlay, readError);
  bool ok = true;
  if (!text.empty()) {
    std::optional<TOverlayRecord> record = OverlayRecordFromText(text);
    if (!record) {
      FOverlayMode = kmOff;
      FSavedOverlay.clear();
      if (!readError) FSettings.WriteSavedOverlay("");
    } else if (record->Source != TPowerSource::Unknown &&
               record->Source != KnownSource(FOps->PowerSource())) {
      // Windows sets the power mode of the present source only: the other
      // source's mode goes back once the PC runs on it again (at the next
      // mode change, Exit or start), and this source's choice is left alone.
      // Until then Windows applies Kiwo's mode again whenever that source
      // returns, which HeldMode tells.
    } else if (FOps->HasOverlays() && FOps->PowerSetActiveOverlayScheme(record->Overlay) == 0) {
      FOverlayMode = kmOff;
      FSavedOverlay.clear();
      if (!readError) FSettings.WriteSavedOverlay("");
    } else {
      ok = false;  // kept for a later attempt
    }
  }
  if (readError) std::rethrow_exception(readError);
  return ok;
}

bool TWindowsPowerBackend::RestoreSaved() {
  // Both are tried, whatever the first met; a raised error goes on after.
  std::exception_ptr error;
  bool overlay = false;
  try {
    overlay = RestoreSavedOverlay();
  } catch (...) {
    error = std::current_exception();
  }
  bool plan = RestoreSavedPlan();
  if (error) std::rethrow_exception(error);
  return overlay && plan;
}

bool TWindowsPowerBackend::SwitchPlanMode(TKiwoMode Mode, const TPowerGuid& Plan,
                                          const TPowerGuid& Overlay) {
  if (!SetExecState(false, false)) return false;
  // The published plan first: where it exists, nothing changes for this
  // machine. A power mode Kiwo set before goes back first, since Windows
  // applies power modes only on Balanced.
  if (RestoreSavedOverlay() && SwitchToPlan(Mode, Plan)) return true;
  return SwitchToOverlay(Mode, Overlay);
}

bool TWindowsPowerBackend::ApplyMode(TKiwoMode Mode) {
  FScreenOn = false;
  switch (Mode) {
    case kmOff: {
      // A plan that will not come back, or a file that raised on the way,
      // must not keep the PC awake: the error goes on once the PC is let go.
      std::exception_ptr error;
      try {
        RestoreSaved();
      } catch (...) {
        error = std::current_exception();
      }
      bool ok = SetExecState(false, false);
      if (error) std::rethrow_exception(error);
      return ok;
    }
    case kmKeepScreenOn:
      FScreenOn = RestoreSaved() && SetExecState(!FDisplayMaySleep, true);
      return FScreenOn;
    case kmKeepPcAwake:
      return RestoreSaved() && SetExecState(false, true);
    case kmPowerSaver:
      return SwitchPlanMode(kmPowerSaver, PowerSaverPlan, BestEfficiencyOverlay);
    case kmHighPerf:
      return SwitchPlanMode(kmHighPerf, HighPerformancePlan, BestPerformanceOverlay);
  }
  return false;
}

bool TWindowsPowerBackend::ReleaseAll() {
  // Let go first: a restore that raises leaves nothing held.
  SetExecState(false, false);
  return RestoreSaved();
}

bool TWindowsPowerBackend::RecoverFromUncleanExit() {
  if (FSettings.ReadCleanExit()) return true;
  return RestoreSaved();
}

TKiwoMode TWindowsPowerBackend::HeldMode() const {
  if (FPlanMode != kmOff) return FPlanMode;
  // A power mode is in force only on the source it was set for; on the
  // other, Windows applies the user's own choice for that source.
  if (FOverlayMode != kmOff && KnownSource(FOps->PowerSource()) == FOverlaySource)
    return FOverlayMode;
  if ((FExecFlags & ES_DISPLAY_REQUIRED_FLAG) != 0) return kmKeepScreenOn;
  // Locked with the display let go: still Keep Screen On, as long as the
  // system is held.
  if (FScreenOn && (FExecFlags & ES_SYSTEM_REQUIRED_FLAG) != 0) return kmKeepScreenOn;
  if ((FExecFlags & ES_SYSTEM_REQUIRED_FLAG) != 0 || FRequestActive) return kmKeepPcAwake;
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
