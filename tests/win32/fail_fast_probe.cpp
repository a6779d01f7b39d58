// Built with kiwo.exe's own replacements of the library's allocation and
// throw helpers (app/UStdThrow.cpp): asked to, it meets an allocation that
// cannot be had, and says by its exit code whether a catch got to see it
// (or, for the nothrow form, whether it answered with a null pointer).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// A window program, as kiwo.exe is: a console program that ends by
// fail-fast has left Wine's console host waiting for it, and with it the
// output pipe of whatever ran the tests.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR CommandLine, int) {
  // No crash box and no debugger for the ends it is asked to meet.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  const wchar_t* what = CommandLine != nullptr ? CommandLine : L"";
  try {
    volatile std::size_t huge = SIZE_MAX / 4;
    if (!std::wcscmp(what, L"new")) {
      ::operator delete(::operator new(huge));
    } else if (!std::wcscmp(what, L"vector")) {
      std::vector<int> v;
      v.reserve(huge * 2);  // past max_size(): the length error
    } else if (!std::wcscmp(what, L"null")) {
      const char* volatile none = nullptr;
      std::string s(none);
    } else if (!std::wcscmp(what, L"nothrow")) {
      return new (std::nothrow) char[huge] == nullptr ? 0 : 6;
    } else if (!std::wcscmp(what, L"small")) {
      std::string s(std::size_t{100}, 'x');
      return s.size() == 100 ? 0 : 5;
    }
  } catch (...) {
    return 3;
  }
  return 4;
}
