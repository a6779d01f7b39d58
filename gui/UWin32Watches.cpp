/*
 * Registers a window for the session's lock, for power setting broadcasts and for the effective
 * power mode, and takes the registrations back. The two system libraries are loaded at first need
 * and called through bound links. A repeated watch call keeps what is already registered. Lock and
 * power settings come to the window from Windows itself, while the power mode comes through a
 * callback that posts a message.
 */
#include "gui/UWin32Watches.h"

namespace {
// From winnt.h, where they are declared for a library Kiwo does not link.
constexpr GUID AcDcPowerSource = {
    0x5d3e9a59, 0xe9d5, 0x4b00, {0xa6, 0xbd, 0xff, 0x34, 0xff, 0x51, 0x65, 0x48}};
constexpr GUID ActivePowerScheme = {
    0x31f9f286, 0x5084, 0x42fe, {0xb7, 0x20, 0x2b, 0x02, 0x64, 0x99, 0x37, 0x63}};
constexpr GUID BatteryPercentageRemaining = {
    0xa7ad8041, 0xb45a, 0x4cae, {0x87, 0xa3, 0xee, 0xcb, 0xb4, 0x68, 0xa9, 0xe1}};
}  // namespace

TWin32Watches::~TWin32Watches() {
  // The body runs before the members are destroyed, so powrprof's link can still be called here.
  if (FPowerModeRegistration != nullptr)
    FPowrprofLinks.PowerUnregisterFromEffectivePowerModeNotifications(FPowerModeRegistration);
}

bool TWin32Watches::WatchSessionLock(HWND Wnd) {
  if (FWatchingLock) return true;
  // A load that failed leaves FWtsapi empty and is tried again at the next call.
  if (!FWtsapi) {
    FWtsapi = LoadSystemLibrary(L"wtsapi32.dll");
    FWtsLinks = TWtsLinks::Bind(FWtsapi.Get());
  }
  if (FWtsLinks.WTSRegisterSessionNotification == nullptr) return false;
  // RPC_S_INVALID_BINDING at logon, before the terminal services run.
  FWatchingLock = FWtsLinks.WTSRegisterSessionNotification(Wnd, NOTIFY_FOR_THIS_SESSION) != 0;
  return FWatchingLock;
}

void TWin32Watches::UnwatchSessionLock(HWND Wnd) {
  if (!FWatchingLock || Wnd == nullptr) return;
  FWtsLinks.WTSUnRegisterSessionNotification(Wnd);
  FWatchingLock = false;
}

void TWin32Watches::WatchPowerStatus(HWND Wnd) {
  // Each setting is tested by itself, so a repeated call registers only what is missing.
  if (!FSourceNotify)
    FSourceNotify.Reset(RegisterPowerSettingNotification(Wnd, &AcDcPowerSource, DEVICE_NOTIFY_WINDOW_HANDLE));
  if (!FChargeNotify)
    FChargeNotify.Reset(
        RegisterPowerSettingNotification(Wnd, &BatteryPercentageRemaining, DEVICE_NOTIFY_WINDOW_HANDLE));
}

void TWin32Watches::UnwatchPowerStatus() {
  FSourceNotify.Reset();
  FChargeNotify.Reset();
}

void TWin32Watches::WatchPowerChanges(HWND Wnd, bool PowerMode) {
  // The same setting as FSourceNotify but a handle of its own, so that either pair can end without
  // the other.
  if (!FPowerSourceNotify)
    FPowerSourceNotify.Reset(RegisterPowerSettingNotification(Wnd, &AcDcPowerSource, DEVICE_NOTIFY_WINDOW_HANDLE));
  if (!FSchemeNotify)
    FSchemeNotify.Reset(RegisterPowerSettingNotification(Wnd, &ActivePowerScheme, DEVICE_NOTIFY_WINDOW_HANDLE));
  if (!PowerMode || FPowerModeRegistration != nullptr || FPowrprof) return;
  FPowrprof = LoadSystemLibrary(L"powrprof.dll");
  FPowrprofLinks = TPowrprofLinks::Bind(FPowrprof.Get());
  // Both functions or none: a registration that could not be ended must not be made.
  if (FPowrprofLinks.PowerRegisterForEffectivePowerModeNotifications == nullptr ||
      FPowrprofLinks.PowerUnregisterFromEffectivePowerModeNotifications == nullptr)
    return;
  // EFFECTIVE_POWER_MODE_V2. The callback also runs once right away, which
  // only makes Kiwo look again.
  auto callback = [](int, void* Context) {
    // The window travels as the context, because only a lambda without captures converts to a
    // plain function pointer.
    PostMessageW(static_cast<HWND>(Context), PowerModeChangedMessage, 0, 0);
  };
  if (FAILED(FPowrprofLinks.PowerRegisterForEffectivePowerModeNotifications(2, callback, Wnd,
                                                                            &FPowerModeRegistration)))
    FPowerModeRegistration = nullptr;
}

void TWin32Watches::UnwatchPowerChanges() {
  FPowerSourceNotify.Reset();
  FSchemeNotify.Reset();
  // Waits for a callback under way; never called from inside one.
  if (FPowerModeRegistration != nullptr)
    FPowrprofLinks.PowerUnregisterFromEffectivePowerModeNotifications(FPowerModeRegistration);
  // Forgotten here, or the destructor would unregister it a second time.
  FPowerModeRegistration = nullptr;
}

