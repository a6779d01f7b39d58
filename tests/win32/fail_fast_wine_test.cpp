// kiwo.exe's allocation failures end it at once, as Windows' fail-fast
// does: no catch sees them halfway, and nothing unwinds. (The probe links the
// same replacements kiwo.exe does; these tests' own runtime keeps the
// library's, which GoogleTest relies on.)
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {
DWORD RunProbe(const std::wstring& What) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exe(self, n);
  exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"kiwo_fail_fast_probe.exe";
  std::wstring line = L"\"" + exe + L"\" " + What;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "the probe did not start: " << GetLastError();
    return 0xFFFFFFFF;
  }
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST(FailFastTest, AnAllocationThatCannotBeHadEndsTheProgramUncaught) {
  ASSERT_EQ(RunProbe(L"small"), 0u) << "the probe itself must work";
  EXPECT_EQ(RunProbe(L"nothrow"), 0u) << "new (std::nothrow) answers a failure with a null pointer";
  for (const wchar_t* what : {L"new", L"vector", L"null"}) {
    EXPECT_EQ(RunProbe(what), static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN)) << what;
  }
}
}  // namespace
