// What the file layer's platform halves share: the fault seam's bookkeeping
// and the one way each error is worded.
#pragma once

#include <string>

namespace FileSystemDetail {
// True once for a fault that is set, which it then clears.
bool TakeFault(bool& Fault);
bool TakeReadFault(const std::string& Path);
[[noreturn]] void RaiseWriteError(const std::string& Path, unsigned long Code);
[[noreturn]] void RaiseReadError(const std::string& Path, unsigned long Code);
// Creates one folder whose parent exists; true when a folder stands there
// after. Per platform.
bool MakeOneDirectory(const std::string& Path);
}  // namespace FileSystemDetail
