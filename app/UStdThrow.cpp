// The helpers libstdc++'s headers call to throw (a vector grown past its
// limit, an optional read while empty), defined for kiwo.exe and kiwo.com.
// The library's own are all in one member of its archive, which builds
// logic_error and its family and with them a second, copy-on-write string
// implementation: tens of KiB of code that nothing else of Kiwo's needs.
// Each throws what the library's would, or EKiwoError with its message.
//
// All of that member's names are defined here. Should a new library use
// one of them that is missing (or a new GCC add one), the linker pulls the
// member in beside these and fails on the names defined twice: the build
// says so at once instead of growing quietly.
#include <bits/functexcept.h>

#include <exception>
#include <new>
#include <typeinfo>

#include "common/UError.h"

namespace std {
void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* What) { throw EKiwoError(What); }
void __throw_domain_error(const char* What) { throw EKiwoError(What); }
void __throw_invalid_argument(const char* What) { throw EKiwoError(What); }
void __throw_length_error(const char* What) { throw EKiwoError(What); }
void __throw_out_of_range(const char* What) { throw EKiwoError(What); }
// The format's arguments are left out: the message names the call.
void __throw_out_of_range_fmt(const char* What, ...) { throw EKiwoError(What); }
void __throw_runtime_error(const char* What) { throw EKiwoError(What); }
void __throw_range_error(const char* What) { throw EKiwoError(What); }
void __throw_overflow_error(const char* What) { throw EKiwoError(What); }
void __throw_underflow_error(const char* What) { throw EKiwoError(What); }
}  // namespace std
