// The helpers libstdc++'s headers call to throw (a vector grown past its
// limit, an optional read while empty), defined for kiwo.exe and kiwo.com.
// The library's own are all in one member of its archive, which builds
// logic_error and its family and with them a second, copy-on-write string
// implementation: tens of KiB of code that nothing else of Kiwo's needs.
//
// Memory that cannot be had, and a string built from a null pointer, end
// the program at once, the way Windows' own fail-fast does: neither can be
// mended by the code that meets it, and the next start puts back whatever
// Kiwo had set, as after any crash. Because operator new below cannot
// throw, and the optimizer sees it whole, nearly every function that only
// builds strings and vectors needs no unwinding code at all: 14 KiB of
// kiwo.exe. The rest throw what the library's would, or EKiwoError with
// its message, for the code that asked to catch them.
//
// All of that member's names are defined here. Should a new library use
// one of them that is missing (or a new GCC add one), the linker pulls the
// member in beside these and fails on the names defined twice: the build
// says so at once instead of growing quietly. The same holds for the
// library's operator new and delete.
#include <bits/functexcept.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#include "common/UError.h"

namespace {
// __fastfail(FAST_FAIL_FATAL_APP_EXIT): no handler runs, nothing unwinds,
// and Windows reports the end as the crash it is. (Windows 7, which has no
// fail-fast, takes the instruction for a fault, and the program ends all
// the same.) Written out because MinGW-w64's headers do not have the
// intrinsic.
[[noreturn]] void FailFast() noexcept {
  __asm__ volatile("int $0x29" : : "c"(7u));
  __builtin_unreachable();
}
}  // namespace

namespace std {
void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { FailFast(); }
void __throw_bad_array_new_length() { FailFast(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char*) { FailFast(); }
void __throw_domain_error(const char* What) { throw EKiwoError(What); }
void __throw_invalid_argument(const char* What) { throw EKiwoError(What); }
void __throw_length_error(const char*) { FailFast(); }
void __throw_out_of_range(const char* What) { throw EKiwoError(What); }
// The format's arguments are left out: the message names the call.
void __throw_out_of_range_fmt(const char* What, ...) { throw EKiwoError(What); }
void __throw_runtime_error(const char* What) { throw EKiwoError(What); }
void __throw_range_error(const char* What) { throw EKiwoError(What); }
void __throw_overflow_error(const char* What) { throw EKiwoError(What); }
void __throw_underflow_error(const char* What) { throw EKiwoError(What); }
}  // namespace std

void* operator new(std::size_t Size) {
  if (void* p = std::malloc(Size != 0 ? Size : 1)) return p;
  FailFast();
}
void* operator new[](std::size_t Size) { return ::operator new(Size); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
// The forms that answer a failure with a null pointer keep doing so (the
// library's would call the ones above, which never return a failure).
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return std::malloc(Size != 0 ? Size : 1); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return std::malloc(Size != 0 ? Size : 1); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }
