// The policy store on the real registry: every value of the key is read,
// however many there are, and a key deleted while it is read ends the read
// instead of walking every index (what Group Policy does at sign-in when it
// rewrites a key).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/UUniqueHandle.h"
#include "platform/UPorts.h"

namespace {
constexpr wchar_t TestKey[] = L"Software\\KiwoTests\\PolicyStore";

class Win32PolicyStoreTest : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KiwoTests"); }
  TUniqueRegistryKey Make() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return TUniqueRegistryKey(key);
  }
};

TEST_F(Win32PolicyStoreTest, EveryValueIsReadPastTheFirstHundreds) {
  TUniqueRegistryKey key = Make();
  for (DWORD i = 0; i < 300; ++i) {
    std::wstring name = L"Unknown" + std::to_wstring(i);
    ASSERT_EQ(RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i),
              ERROR_SUCCESS);
  }
  const wchar_t text[] = L"ja";
  ASSERT_EQ(RegSetValueExW(key.Get(), L"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  std::vector<TPolicyRaw> values = ReadPolicyValues(key.Get());
  ASSERT_EQ(values.size(), 301u);
  bool found = false;
  for (const TPolicyRaw& raw : values)
    found = found || (raw.Name == "Language" && raw.Kind == TPolicyRaw::TKind::Text && raw.Text == "ja");
  EXPECT_TRUE(found) << "the 301st value";
}

TEST_F(Win32PolicyStoreTest, AKeyDeletedWhileItIsReadEndsTheRead) {
  TUniqueRegistryKey key = Make();
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(key.Get(), L"ScreenOffWhenLocked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                           sizeof one),
            ERROR_SUCCESS);
  // The handle stays open; the key behind it goes, as when Group Policy
  // removes and writes the key again while Kiwo reads.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, TestKey), ERROR_SUCCESS);
  wchar_t name[64];
  DWORD length = 64;
  LSTATUS answer = RegEnumValueW(key.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(answer, ERROR_SUCCESS);
  ASSERT_NE(answer, ERROR_NO_MORE_ITEMS) << "the registry answers the deleted key with an error of its own";
  // Returns at once, with nothing: a read that skipped the error would run
  // through every index.
  EXPECT_TRUE(ReadPolicyValues(key.Get()).empty());
}
}  // namespace
