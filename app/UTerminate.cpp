// What std::terminate runs in kiwo.exe and kiwo.com. The library's own prints
// the exception's demangled type to a console the tray does not have, and
// links in a demangler of some 45 KiB for it.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
