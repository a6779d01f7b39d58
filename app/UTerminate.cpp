// Two pieces of the runtime's start and end that kiwo.exe and kiwo.com do
// without.
//
// What std::terminate runs. The library's own prints the exception's
// demangled type to a console the tray does not have, and links in a
// demangler of some 45 KiB for it.
//
// The start's fixing of pseudo-relocations: data a DLL exports, reached
// without __declspec(dllimport), which MinGW's linker reaches through a
// table the start patches. Neither program has one, and both are linked
// with --disable-auto-import and --disable-runtime-pseudo-reloc, so that a
// link that would need one fails instead: the runtime's fixer (and the
// printf family it reports with) is 3 KB of kiwo.exe that would never run.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

extern "C" void _pei386_runtime_relocator() {}
