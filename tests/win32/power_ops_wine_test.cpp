// The real kernel32/powrprof bindings, run under Wine. Wine 8 implements the
// execution state but answers error 120 for power requests and for reading
// the active plan: a keep-awake mode must still succeed there, a plan mode
// must fail cleanly and leave no saved plan behind.
#include <windows.h>

#include <gtest/gtest.h>

#include "power/UPowerOps.h"
#include "power/UPowerWindows.h"
#include "settings/USettings.h"
#include "support/TempDir.h"

namespace {
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(Win32PowerOpsTest, ExecutionStateWorks) {
  IPowerOpsRef ops = CreateWin32PowerOps();
  EXPECT_NE(ops->SetThreadExecutionState(0x80000001u), 0u);
  EXPECT_NE(ops->SetThreadExecutionState(0x80000000u), 0u);
}

TEST(Win32PowerOpsTest, MissingOperationsFailCleanly) {
  if (!RunningUnderWine()) GTEST_SKIP() << "Wine's gaps only";
  IPowerOpsRef ops = CreateWin32PowerOps();
  EXPECT_EQ(ops->PowerCreateRequest(), InvalidPowerHandle);
  TPowerGuid active{};
  EXPECT_NE(ops->PowerGetActiveScheme(active), 0u);
}

// Every PC has Balanced: the list of plans says so, or cannot be read (then
// nothing is refused for it), and a plan no PC has is never listed.
TEST(Win32PowerOpsTest, TheListOfPlansNeverDeniesBalanced) {
  IPowerOpsRef ops = CreateWin32PowerOps();
  std::optional<bool> balanced = ops->PlanExists(BalancedPlan);
  EXPECT_NE(balanced, std::optional<bool>(false));
  TPowerGuid none = {0x12345678, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_NE(ops->PlanExists(none), std::optional<bool>(true));
}

TEST(Win32PowerOpsTest, BackendOverRealBindingsKeepsAwakeAndRefusesPlans) {
  TTempDir tmp;
  ConfigPath = tmp.File("kiwo.ini");
  {
    TKiwoSettings settings;
    IPowerBackendRef backend = CreatePowerBackend(settings);
    EXPECT_TRUE(backend->ApplyMode(kmKeepScreenOn));
    EXPECT_TRUE(backend->ApplyMode(kmKeepPcAwake));
    if (RunningUnderWine()) {
      EXPECT_FALSE(backend->ApplyMode(kmPowerSaver));
      EXPECT_EQ(settings.ReadSavedPlanGuid(), "");
    }
    EXPECT_TRUE(backend->ApplyMode(kmOff));
    EXPECT_TRUE(backend->ReleaseAll());
  }
  ConfigPath.clear();
}
}  // namespace
