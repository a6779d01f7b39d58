// The file layer on POSIX systems, for the native build and its tests.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/UText.h"
#include "settings/UFileSystem.h"
#include "settings/UFileSystemDetail.h"

using namespace FileSystemDetail;

namespace {
// The code that ReadWholeFile reports when TakeReadFault asks for a failed read.
constexpr unsigned long AccessDenied = EACCES;
}  // namespace

bool IsPathDelimiter(char C) { return C == '/'; }


// Valid only until the next call that sets errno, so it has to be read before any message text is
// built.
unsigned long LastSystemError() { return static_cast<unsigned long>(errno); }

std::string SystemErrorText(unsigned long Code) { return std::strerror(static_cast<int>(Code)); }

std::string ExePath() {
  char buffer[PATH_MAX];
  // readlink adds no terminating null, so the length comes from its return value.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string CurrentDir() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return buffer;
}

std::string LocalAppDataDir() {
  // The native build follows the XDG base-directory rule for per-user config.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is passed over just like an unset one, and HOME decides instead.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  // The empty result makes DecideIniPath fall back to the program's own folder.
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + "/.config";
}

// Works on the text alone: in /home/u, "kiwo.ini" becomes "/home/u/kiwo.ini", while "." and ".."
// parts stay as they are.
std::string ExpandFileName(const std::string& Path) {
  if (!Path.empty() && Path[0] == '/') return Path;
  return IncludeTrailingPathDelimiter(CurrentDir()) + Path;
}

bool FileExists(const std::string& Path) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as no file.
  return stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat st;
  return stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileSystemDetail::MakeOneDirectory(const std::string& Path) {
  if (mkdir(Path.c_str(), 0777) == 0) return true;
  // DirectoryExists may change errno, so mkdir's reason is kept here and put back for the caller.
  int code = errno;
  // A file of that name is no folder: the caller must see the failure.
  bool exists = code == EEXIST && DirectoryExists(Path);
  errno = code;
  return exists;
}

bool ReadWholeFile(const std::string& Path, std::string& Content) {
  Content.clear();
  int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file is an ordinary false. LoadIni takes false as leave to start from the
    // template, so any other failure has to raise, or the next write would replace settings that
    // merely could not be read.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    RaiseReadError(Path, static_cast<unsigned long>(errno));
  }
  if (TakeReadFault(Path)) {
    // No object owns the descriptor, so each way out of this function has to close it first.
    close(fd);
    RaiseReadError(Path, AccessDenied);
  }
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      // A signal came before any byte was read; nothing is lost by asking again.
      if (errno == EINTR) continue;
      // Saved first, since close may set errno itself.
      int code = errno;
      close(fd);
      RaiseReadError(Path, static_cast<unsigned long>(code));
    }
    if (got == 0) break;
    Content.append(chunk, static_cast<size_t>(got));
    // Tested here so that the descriptor can be closed before CheckReadLength gets the oversized
    // text. The test follows each chunk, so Content never passes the limit by more than 4096
    // bytes.
    if (Content.size() > MaxReadBytes) {
      close(fd);
      CheckReadLength(Path, Content);
    }
  }
  close(fd);
  return true;
}

namespace {
// 0, or the errno of the failure.
int WriteAll(int Fd, std::string_view Content) {
  size_t done = 0;
  while (done < Content.size()) {
    // One write may take less than it was given: if 4096 of 10000 bytes go out, the next call
    // starts at 4096 and asks for the other 5904.
    ssize_t wrote = write(Fd, Content.data() + done, Content.size() - done);
    if (wrote < 0) {
      // After an interruption done is unchanged, so the loop offers the same bytes again.
      if (errno != EINTR) return errno;
    } else {
      done += static_cast<size_t>(wrote);
    }
  }
  return 0;
}

}  // namespace

bool SamePathText(const std::string& A, const std::string& B) { return ExpandFileName(A) == ExpandFileName(B); }

bool SamePath(const std::string& A, const std::string& B) {
  std::string a = ResolveLinks(ExpandFileName(A));
  std::string b = ResolveLinks(ExpandFileName(B));
  // Equal text settles it even when neither file exists, where stat could tell nothing.
  if (a == b) return true;
  struct stat sa, sb;
  // An inode number is unique only within its device, so both must agree. This also finds two hard
  // links to one file.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Follows links in the last part of the path only; a linked folder stays in the text. A link to a
// missing file gives the name it points to.
std::string ResolveLinks(const std::string& Path) {
  std::string current = Path;
  // A bounded walk: a loop of links ends as an error at the write.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buffer[PATH_MAX];
    ssize_t n = readlink(current.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return current;
    std::string next(buffer, static_cast<size_t>(n));
    // A relative link counts from the folder the link lies in: /etc/a pointing to "b" gives
    // /etc/b.
    current = next[0] == '/' ? next : ExtractFilePath(current) + next;
  }
  return current;
}

bool DeleteFileIfExists(const std::string& Path) { return unlink(Path.c_str()) == 0; }

void RemoveStaleTemporaries(const std::string& Path) {
  // The search is made beside the real file, not beside a link to it.
  std::string target = ResolveLinks(Path);
  std::string folder = ExtractFilePath(target);
  std::string name = SubText(target, folder.size());
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    // The 5 stands for the dot after the name and ".tmp". This test also keeps the length below
    // from wrapping under zero. For "kiwo.ini", the 16 characters of "kiwo.ini.812.tmp" leave
    // "812" as the middle.
    if (file.size() <= name.size() + 5 || !file.starts_with(name + ".") ||
        !file.ends_with(".tmp"))
      continue;
    std::string middle = SubText(file, name.size() + 1, file.size() - name.size() - 5);
    // Exactly "<name>.<digits>.tmp", the name a write of Kiwo's gives it,
    // of a process that no longer runs.
    if (middle.empty() || middle.size() > 10 || middle.find_first_not_of("0123456789") != std::string::npos)
      continue;
    long long pid = std::atoll(middle.c_str());
    // Signal 0 delivers nothing and only asks whether the process exists. The range check keeps
    // kill away from 0, which would mean the whole process group, and keeps the cast from
    // overflowing; a number outside it counts as not running.
    bool live = pid == getpid();
    // Another user's process answers EPERM: alive, and left alone.
    if (!live && pid > 0 && pid <= 0x7fffffff)
      live = kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    if (!live) unlink((folder + file).c_str());
  }
  closedir(dir);
}


const unsigned long FileSystemDetail::AccessDeniedError = EACCES;

unsigned long FileSystemDetail::CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

unsigned long FileSystemDetail::LastError() { return static_cast<unsigned long>(errno); }

// Gives 0 when the path cannot be examined, so 0 means unknown rather than a count.
unsigned long FileSystemDetail::HardLinkCount(const std::string& Path) {
  struct stat st;
  return stat(Path.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_nlink) : 0;
}

unsigned long FileSystemDetail::WriteNewFile(const std::string& Path, std::string_view Content, bool& Created) {
  int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // Stays true when a later step fails, so the caller can tell a half-written file from none at
  // all.
  Created = fd >= 0;
  if (fd < 0) return static_cast<unsigned long>(errno);
  int code = WriteAll(fd, Content);
  // With this, a 0 means that the content has reached the disk, not just the system's cache.
  if (code == 0 && fsync(fd) != 0) code = errno;
  // close can still report a late write error; an earlier code is kept because it names the first
  // cause.
  if (close(fd) != 0 && code == 0) code = errno;
  return static_cast<unsigned long>(code);
}

bool FileSystemDetail::IsAccessDenied(unsigned long Code) { return Code == EACCES || Code == EPERM; }

bool FileSystemDetail::AnythingAt(const std::string& Path) {
  struct stat st;
  // lstat looks at the link itself, so a link to nowhere counts here though FileExists denies it.
  return lstat(Path.c_str(), &st) == 0;
}

// rename swaps the name in one step, but only within one file system; across two it fails.
unsigned long FileSystemDetail::ReplaceWith(const std::string& From, const std::string& To) {
  return std::rename(From.c_str(), To.c_str()) == 0 ? 0 : static_cast<unsigned long>(errno);
}

void FileSystemDetail::RemovePath(const std::string& Path) { unlink(Path.c_str()); }

// Keeps the existing file itself, and with it the owner, the mode and other hard links. It never
// creates a file.
bool FileSystemDetail::WriteInPlace(const std::string& Target, std::string_view Content) {
  int fd = open(Target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int code = WriteAll(fd, Content);
  // Cut after writing: when 60 bytes replace 100, the last 40 old ones are still there until this
  // call.
  if (code == 0 && ftruncate(fd, static_cast<off_t>(Content.size())) != 0) code = errno;
  if (code == 0 && fsync(fd) != 0) code = errno;
  if (close(fd) != 0 && code == 0) code = errno;
  // close may have changed errno since; the caller finds the reason there.
  if (code != 0) errno = code;
  return code == 0;
}
