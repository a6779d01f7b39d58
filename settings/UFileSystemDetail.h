// What the file layer's platform halves share: the fault seam's bookkeeping
// and the one way each error is worded.
#pragma once

#include <string>
#include <string_view>

namespace FileSystemDetail {
// True once for a fault that is set, which it then clears.
bool TakeFault(bool& Fault);
bool TakeReadFault(const std::string& Path);
[[noreturn]] void RaiseWriteError(const std::string& Path, unsigned long Code);
[[noreturn]] void RaiseReadError(const std::string& Path, unsigned long Code);
[[noreturn]] void RaiseReadError(const std::string& Path, std::string Reason);
// Content, after a chunk was added: longer than ReadWholeFile takes it
// raises, and is cleared.
void CheckReadLength(const std::string& Path, std::string& Content);
// Creates one folder whose parent exists; true when a folder stands there
// after. Per platform.
bool MakeOneDirectory(const std::string& Path);

// The few steps of an atomic write that differ per platform; the write
// itself (UFileSystem.cpp) is one algorithm over them. Codes are the
// system's (GetLastError, errno), 0 for success.
unsigned long CurrentProcessId();
// ERROR_ACCESS_DENIED or EACCES: what the fault seam answers.
extern const unsigned long AccessDeniedError;
unsigned long AccessDeniedCode();
unsigned long HardLinkCount(const std::string& Path);
// Creates (or truncates) the file, writes Content, flushes it to disk and
// closes it. Created tells whether the file came into being, for cleanup.
unsigned long WriteNewFile(const std::string& Path, std::string_view Content, bool& Created);
bool IsAccessDenied(unsigned long Code);
// Anything stands at the path, even a broken link.
bool AnythingAt(const std::string& Path);
// Replaces To with From in one rename that survives a power loss.
unsigned long ReplaceWith(const std::string& From, const std::string& To);
void RemovePath(const std::string& Path);
// Not crash-safe, and therefore only for where no temporary file can be made
// beside the target, or a rename would cut a hard link. False when the file
// cannot be written (the system's error is then the last one).
bool WriteInPlace(const std::string& Target, std::string_view Content);
unsigned long LastError();
}  // namespace FileSystemDetail
