// A stand-in for powrprof.dll, installed into the test prefix's System32 by
// the end-to-end suite. It keeps an "active plan" in C:\kiwo-power\active.txt,
// refuses the plans listed in refuse.txt as a PC without them does (and
// reading the plan when refuse.txt says "get"), and logs every call to
// log.txt, so the suite can see and steer what the real kiwo.exe does to the
// power plan. It also has the power modes of Windows 10 (overlays): one for
// mains and one for battery (overlay-mains.txt, overlay-battery.txt, Balanced
// when missing), applied only while the Balanced plan is active. They answer
// as a system without them unless overlays.txt is present (a laptop of
// today), so that every other case sees the machine it always saw; with
// source-modes.txt as well, it has Windows 11's setters of either source's
// mode. The source is the one GetSystemPowerStatus reports, which a test
// steers through files bind-mounted over /sys/class/power_supply. The
// lid-close action is kept per plan ("lid-{plan}.txt": the mains and the
// battery value, "1 1" when missing) and in force (lid-in-force.txt, taken
// from the plan when it is made active, as Windows does); lid-policy.txt
// makes it a setting a policy manages. While pause-set.txt holds text, a
// switch of plan waits (saying so in paused.txt, for 30 s at most), so that
// a case can change the world at a known point of Kiwo's start.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
const char* const StateDir = "C:\\kiwo-power\\";

std::string ReadState(const char* name) {
  std::string path = std::string(StateDir) + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string();
  std::string text;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

void WriteState(const char* name, const std::string& text, const char* mode) {
  std::string path = std::string(StateDir) + name;
  FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool ParseGuid(const std::string& text, GUID& g) {
  unsigned long d1;
  unsigned d2, d3, b[8];
  if (std::sscanf(text.c_str(), "{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0],
                  &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
    return false;
  g.Data1 = d1;
  g.Data2 = static_cast<unsigned short>(d2);
  g.Data3 = static_cast<unsigned short>(d3);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(b[i]);
  return true;
}
}  // namespace

extern "C" {
__declspec(dllexport) DWORD WINAPI PowerGetActiveScheme(HKEY, GUID** active) {
  WriteState("log.txt", "PowerGetActiveScheme\r\n", "ab");
  if (ReadState("refuse.txt").find("get") != std::string::npos) return ERROR_ACCESS_DENIED;
  GUID g;
  if (!ParseGuid(ReadState("active.txt"), g)) return ERROR_FILE_NOT_FOUND;
  *active = static_cast<GUID*>(LocalAlloc(LPTR, sizeof(GUID)));
  if (*active == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  **active = g;
  return ERROR_SUCCESS;
}

// The plans this PC has, as ACCESS_SCHEME lists them: Balanced, the two
// published ones and the one active now, less those refuse.txt names.
__declspec(dllexport) DWORD WINAPI PowerEnumerate(HKEY, const GUID*, const GUID*, int Access, ULONG Index,
                                                  UCHAR* Buffer, DWORD* Size) {
  WriteState("log.txt", "PowerEnumerate\r\n", "ab");
  if (Access != 16 || Size == nullptr) return ERROR_INVALID_PARAMETER;
  std::string refused = ReadState("refuse.txt");
  std::string listed[] = {"{381B4222-F694-41F0-9685-FF5BB260DF2E}", "{A1841308-3541-4FAB-BC81-F71556F20B4A}",
                          "{8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C}", ReadState("active.txt")};
  ULONG at = 0;
  for (const std::string& text : listed) {
    GUID g;
    if (text.empty() || refused.find(text) != std::string::npos || !ParseGuid(text, g)) continue;
    if (at++ != Index) continue;
    if (Buffer == nullptr || *Size < sizeof g) {
      *Size = sizeof g;
      return Buffer == nullptr ? ERROR_SUCCESS : ERROR_MORE_DATA;
    }
    std::memcpy(Buffer, &g, sizeof g);
    *Size = sizeof g;
    return ERROR_SUCCESS;
  }
  return ERROR_NO_MORE_ITEMS;
}

__declspec(dllexport) DWORD WINAPI PowerSetActiveScheme(HKEY, const GUID* plan) {
  std::string text = GuidText(*plan);
  WriteState("log.txt", "PowerSetActiveScheme " + text + "\r\n", "ab");
  if (!ReadState("pause-set.txt").empty()) {
    WriteState("paused.txt", text, "wb");
    for (int waited = 0; waited < 600 && !ReadState("pause-set.txt").empty(); ++waited) Sleep(50);
  }
  if (ReadState("refuse.txt").find(text) != std::string::npos) return ERROR_FILE_NOT_FOUND;
  WriteState("active.txt", text, "wb");
  // A plan's values apply when it is made active.
  std::string stored = ReadState(("lid-" + text + ".txt").c_str());
  WriteState("lid-in-force.txt", stored.empty() ? "1 1" : stored, "wb");
  return ERROR_SUCCESS;
}
}

namespace {
const GUID LidSubgroup = {0x4f971e89, 0xeebd, 0x4455, {0xa8, 0xde, 0x9e, 0x59, 0x04, 0x0e, 0x73, 0x47}};
const GUID LidSetting = {0x5ca83367, 0x6e45, 0x459f, {0xa2, 0x7b, 0x47, 0x6b, 0x1d, 0x01, 0xc9, 0x36}};

bool IsLid(const GUID* Subgroup, const GUID* Setting) {
  return Subgroup != nullptr && Setting != nullptr && IsEqualGUID(*Subgroup, LidSubgroup) &&
         IsEqualGUID(*Setting, LidSetting);
}

void LidValues(const std::string& Plan, unsigned long Values[2]) {
  Values[0] = Values[1] = 1;
  std::string stored = ReadState(("lid-" + Plan + ".txt").c_str());
  std::sscanf(stored.c_str(), "%lu %lu", &Values[0], &Values[1]);
}

DWORD ReadLid(const char* Name, int Slot, const GUID* Plan, const GUID* Subgroup, const GUID* Setting,
              DWORD* Value) {
  std::string plan = Plan != nullptr ? GuidText(*Plan) : std::string("(null)");
  WriteState("log.txt", std::string(Name) + " " + plan + "\r\n", "ab");
  if (Plan == nullptr || !IsLid(Subgroup, Setting) || Value == nullptr) return ERROR_FILE_NOT_FOUND;
  unsigned long values[2];
  LidValues(plan, values);
  *Value = values[Slot];
  return ERROR_SUCCESS;
}

DWORD WriteLid(const char* Name, int Slot, const GUID* Plan, const GUID* Subgroup, const GUID* Setting,
               DWORD Value) {
  std::string plan = Plan != nullptr ? GuidText(*Plan) : std::string("(null)");
  WriteState("log.txt", std::string(Name) + " " + plan + " " + std::to_string(Value) + "\r\n", "ab");
  if (!ReadState("lid-policy.txt").empty()) return ERROR_ACCESS_DENIED;
  if (Plan == nullptr || !IsLid(Subgroup, Setting)) return ERROR_FILE_NOT_FOUND;
  unsigned long values[2];
  LidValues(plan, values);
  values[Slot] = Value;
  WriteState(("lid-" + plan + ".txt").c_str(), std::to_string(values[0]) + " " + std::to_string(values[1]), "wb");
  return ERROR_SUCCESS;
}
}  // namespace

extern "C" {
__declspec(dllexport) DWORD WINAPI PowerReadACValueIndex(HKEY, const GUID* Plan, const GUID* Subgroup,
                                                         const GUID* Setting, LPDWORD Value) {
  return ReadLid("PowerReadACValueIndex", 0, Plan, Subgroup, Setting, Value);
}
__declspec(dllexport) DWORD WINAPI PowerReadDCValueIndex(HKEY, const GUID* Plan, const GUID* Subgroup,
                                                         const GUID* Setting, LPDWORD Value) {
  return ReadLid("PowerReadDCValueIndex", 1, Plan, Subgroup, Setting, Value);
}
__declspec(dllexport) DWORD WINAPI PowerWriteACValueIndex(HKEY, const GUID* Plan, const GUID* Subgroup,
                                                          const GUID* Setting, DWORD Value) {
  return WriteLid("PowerWriteACValueIndex", 0, Plan, Subgroup, Setting, Value);
}
__declspec(dllexport) DWORD WINAPI PowerWriteDCValueIndex(HKEY, const GUID* Plan, const GUID* Subgroup,
                                                          const GUID* Setting, DWORD Value) {
  return WriteLid("PowerWriteDCValueIndex", 1, Plan, Subgroup, Setting, Value);
}
__declspec(dllexport) DWORD WINAPI PowerSettingAccessCheck(int AccessFlags, const GUID* Setting) {
  WriteState("log.txt", "PowerSettingAccessCheck " + std::to_string(AccessFlags) + "\r\n", "ab");
  if (Setting == nullptr) return ERROR_INVALID_PARAMETER;
  // As Windows answers: per source (0 mains, 1 battery), 1260 under a
  // policy. The file names the sources a policy manages, "ac" or "dc";
  // any other text, both.
  std::string policy = ReadState("lid-policy.txt");
  if (policy.empty()) return ERROR_SUCCESS;
  const char* mine = AccessFlags == 1 ? "dc" : "ac";
  const char* other = AccessFlags == 1 ? "ac" : "dc";
  bool managed = policy.find(mine) != std::string::npos || policy.find(other) == std::string::npos;
  return managed ? ERROR_ACCESS_DISABLED_BY_POLICY : ERROR_SUCCESS;
}
}

namespace {
const char* const BalancedPlanText = "{381B4222-F694-41F0-9685-FF5BB260DF2E}";
const char* const BalancedModeText = "{00000000-0000-0000-0000-000000000000}";

// The slot Windows uses: the present power source's.
const char* OverlaySlot() {
  SYSTEM_POWER_STATUS status;
  return GetSystemPowerStatus(&status) && status.ACLineStatus == 0 ? "overlay-battery.txt"
                                                                    : "overlay-mains.txt";
}

std::string OverlayText() {
  std::string text = ReadState(OverlaySlot());
  return text.empty() ? BalancedModeText : text;
}

bool OverlaysOff() { return ReadState("overlays.txt").empty(); }
}  // namespace

extern "C" {
__declspec(dllexport) DWORD WINAPI PowerGetEffectiveOverlayScheme(GUID* mode) {
  WriteState("log.txt", "PowerGetEffectiveOverlayScheme\r\n", "ab");
  if (OverlaysOff()) return ERROR_CALL_NOT_IMPLEMENTED;
  return ParseGuid(OverlayText(), *mode) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

__declspec(dllexport) DWORD WINAPI PowerGetActualOverlayScheme(GUID* mode) {
  WriteState("log.txt", "PowerGetActualOverlayScheme\r\n", "ab");
  if (OverlaysOff()) return ERROR_CALL_NOT_IMPLEMENTED;
  // A power mode acts on Balanced only.
  std::string text = ReadState("active.txt") == BalancedPlanText ? OverlayText() : BalancedModeText;
  return ParseGuid(text, *mode) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// The GUID by value, as the real function takes it.
__declspec(dllexport) DWORD WINAPI PowerSetActiveOverlayScheme(GUID mode) {
  std::string text = GuidText(mode);
  WriteState("log.txt", "PowerSetActiveOverlayScheme " + text + "\r\n", "ab");
  if (OverlaysOff()) return ERROR_CALL_NOT_IMPLEMENTED;
  WriteState(OverlaySlot(), text, "wb");
  return ERROR_SUCCESS;
}
}

namespace {
bool SourceModesOff() { return OverlaysOff() || ReadState("source-modes.txt").empty(); }

DWORD GetSourceMode(const char* Slot, const char* Name, GUID* Mode) {
  WriteState("log.txt", std::string(Name) + "\r\n", "ab");
  if (SourceModesOff()) return ERROR_CALL_NOT_IMPLEMENTED;
  std::string text = ReadState(Slot);
  return ParseGuid(text.empty() ? BalancedModeText : text, *Mode) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

DWORD SetSourceMode(const char* Slot, const char* Name, const GUID* Mode) {
  std::string text = GuidText(*Mode);
  WriteState("log.txt", std::string(Name) + " " + text + "\r\n", "ab");
  if (SourceModesOff()) return ERROR_CALL_NOT_IMPLEMENTED;
  WriteState(Slot, text, "wb");
  return ERROR_SUCCESS;
}
}  // namespace

extern "C" {
__declspec(dllexport) DWORD WINAPI PowerGetUserConfiguredACPowerMode(GUID* Mode) {
  return GetSourceMode("overlay-mains.txt", "PowerGetUserConfiguredACPowerMode", Mode);
}
__declspec(dllexport) DWORD WINAPI PowerGetUserConfiguredDCPowerMode(GUID* Mode) {
  return GetSourceMode("overlay-battery.txt", "PowerGetUserConfiguredDCPowerMode", Mode);
}
__declspec(dllexport) DWORD WINAPI PowerSetUserConfiguredACPowerMode(const GUID* Mode) {
  return SetSourceMode("overlay-mains.txt", "PowerSetUserConfiguredACPowerMode", Mode);
}
__declspec(dllexport) DWORD WINAPI PowerSetUserConfiguredDCPowerMode(const GUID* Mode) {
  return SetSourceMode("overlay-battery.txt", "PowerSetUserConfiguredDCPowerMode", Mode);
}
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    WriteState("loads.txt", std::string(exe) + "\r\n", "ab");
  }
  return TRUE;
}
