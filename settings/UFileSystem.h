// File-system and text helpers the settings store, the string dump and the
// tray controller share. Paths are UTF-8 everywhere inside Kiwo; the Windows
// implementation converts to UTF-16 at the API edge so that a user folder with
// non-ASCII characters works regardless of the ANSI code page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/UError.h"
#include "common/UFunctionRef.h"

// A file operation of the settings store or the dump failed. Carries the path
// and the system's reason so that the message shown to the user names both.
class EKiwoFileError : public EKiwoError {
 public:
  EKiwoFileError(std::string Path, std::string Reason, const std::string& Message);
  const std::string& Path() const noexcept { return FPath; }
  const std::string& Reason() const noexcept { return FReason; }

 private:
  std::string FPath;
  std::string FReason;
};

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

bool IsPathDelimiter(char C);
// The path with a delimiter at its end (an empty path becomes one delimiter).
std::string IncludeTrailingPathDelimiter(std::string Path);

// Folder of the running executable, with its trailing delimiter.
std::string ExeFolder();
// Full path of the running executable.
std::string ExePath();
// Tests point the executable folder elsewhere so that a portable kiwo.ini can
// be staged without touching the folder the test binary runs from. Empty
// restores the real folder.
void SetExeFolderOverride(const std::string& Folder);

std::string CurrentDir();
// The per-user local application-data folder (created when missing), or the
// empty text when the system cannot tell.
std::string LocalAppDataDir();
// Absolute form of a path, resolved against the current working directory.
std::string ExpandFileName(const std::string& Path);
// Everything up to and including the last delimiter.
std::string ExtractFilePath(const std::string& Path);
// What follows the last delimiter: the file's name.
std::string ExtractFileName(const std::string& Path);

bool FileExists(const std::string& Path);
// The file a path names once symbolic links are followed; the path itself when
// it is no link or the link cannot be followed.
std::string ResolveLinks(const std::string& Path);
bool DirectoryExists(const std::string& Path);
// Two paths name the same file: the same full path once links are followed
// (case ignored on Windows), or the same file on the same volume.
bool SamePath(const std::string& A, const std::string& B);
// The same full path, case ignored on Windows, found without touching what
// either names: for a path from outside (a request's --config), which may
// name a pipe, a device or another machine's share that must not be opened.
bool SamePathText(const std::string& A, const std::string& B);
// Creates a folder and every missing parent. True when the folder exists after.
bool ForceDirectories(const std::string& Path);

// Reads a whole file as bytes. False when it does not exist; an existing file
// that cannot be read, or is longer than MaxReadBytes, raises EKiwoFileError.
// (The files Kiwo reads are a few KiB: the bound keeps a file that is not
// one of them from taking the memory Kiwo runs in.)
constexpr std::size_t MaxReadBytes = 1u << 20;
bool ReadWholeFile(const std::string& Path, std::string& Content);
// Replaces the file with the new content so that a crash, a power loss or a
// full disk leaves either the old or the new file, never a torn one: the bytes
// go to a temporary file in the same folder, are flushed to disk, and the
// temporary then replaces the target in one rename. Raises EKiwoFileError
// naming the target and the system's reason; the old file is then untouched.
// A link is written through to its target, which keeps being a link; a file
// with more than one hard link is written in place, keeping them all. Where
// the folder refuses new files but the file itself may be written (a copy
// under Program Files whose administrator opened only kiwo.ini), the file is
// rewritten in place instead.
void WriteFileAtomic(const std::string& Path, std::string_view Content);
bool DeleteFileIfExists(const std::string& Path);
// Removes what writes of the file killed half-way left beside it: exactly
// "<name>.<process id>.tmp" of a process that no longer runs Kiwo.
void RemoveStaleTemporaries(const std::string& Path);

// Test seam: the next file operations fail as the system would fail them, so
// that tests can show what every caller makes of a raised file error. Each
// "next" fault is used up by the operation it fails.
struct TFileFaults {
  int FailReads = 0;            // the next N reads of an existing file
  std::string ReadsOf;          // only reads of this file fail (empty: any)
  bool FailNextCreate = false;  // the next temporary file cannot be created
  bool FailNextRename = false;  // the next replacement of a file by its temporary
  bool FailAllWrites = false;   // every write, until cleared
  // Runs once the temporary holds the new bytes, before it replaces the
  // file: a test ends the process there (and makes the replacement fail).
  TCallback<void()> BeforeReplace;
};
TFileFaults& FileFaults();

// The system's text for an error code (errno on POSIX, GetLastError on Windows).
std::string SystemErrorText(unsigned long Code);
unsigned long LastSystemError();

#ifdef _WIN32
// The UTF-16 conversions and program names, for the file layer's callers.
#include "platform/UUtf16.h"
#endif
