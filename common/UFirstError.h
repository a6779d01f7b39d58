// Steps that must all run whatever the one before them raised (a settings
// file that cannot be written raises in each): the first error is kept and
// raised once they have all run.
#pragma once

#include <exception>

// Runs Step; an exception it raises is kept in Error (the first one only)
// instead of stopping what comes after, which then rethrows it.
template <typename TStep>
void KeepingTheFirstError(std::exception_ptr& Error, TStep Step) {
  try {
    Step();
  } catch (...) {
    if (!Error) Error = std::current_exception();
  }
}
