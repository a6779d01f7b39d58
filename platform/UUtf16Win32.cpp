// UTF-8 and UTF-16 at the Windows edge, and the names of programs.
#include "platform/UUtf16.h"

#include <windows.h>

#include "common/UText.h"

std::wstring Utf8ToWide(std::string_view Text) {
  // The API rejects a length of zero, so empty text returns before the call.
  if (Text.empty()) return std::wstring();
  // The first call only measures. With an explicit length no terminating NUL is counted, so the
  // string holds exactly the text's units.
  int n = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n);
  return out;
}

std::string WideToUtf8(std::wstring_view Text) {
  if (Text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring Utf8ToWideCut(std::string_view Text, size_t MaxUnits) {
  std::wstring wide = Utf8ToWide(Text);
  if (wide.size() > MaxUnits) {
    size_t n = MaxUnits;
    // The last unit kept may not be a high surrogate: "ab" and an emoji are 4 units, and a cut at
    // 3 steps back to 2.
    if (n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
    wide.resize(n);
  }
  return wide;
}

std::optional<std::wstring> ProgramFileName(void* Process) {
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameW(static_cast<HANDLE>(Process), 0, image, &size)) return std::nullopt;
  std::wstring path(image, size);
  // Without a separator, npos + 1 wraps to 0 and the whole path is the name.
  return SubText(path, path.find_last_of(L"\\/") + 1);
}

std::optional<std::wstring> ProgramPath(void* Process) {
  std::wstring image(32768, L'\0');
  // Goes in as the capacity and comes back as the length without the NUL.
  DWORD size = static_cast<DWORD>(image.size());
  if (!QueryFullProcessImageNameW(static_cast<HANDLE>(Process), 0, image.data(), &size)) return std::nullopt;
  image.resize(size);
  return image;
}

bool SameFileName(const std::wstring& A, const wchar_t* B) {
  // A failed comparison answers 0, not CSTR_EQUAL, and so counts as different.
  return CompareStringOrdinal(A.c_str(), -1, B, -1, TRUE) == CSTR_EQUAL;
}
