#include "settings/UFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#endif

EKiwoFileError::EKiwoFileError(std::string path, std::string reason, const std::string& message)
    : std::runtime_error(message), FPath(std::move(path)), FReason(std::move(reason)) {}

namespace {
std::string GExeFolderOverride;
TFileFaults GFileFaults;

#ifdef _WIN32
constexpr unsigned long AccessDenied = ERROR_ACCESS_DENIED;
#else
constexpr unsigned long AccessDenied = EACCES;
#endif

// True once for a fault that is set, which it then clears.
bool TakeFault(bool& Fault) {
  bool set = Fault;
  Fault = false;
  return set;
}

bool TakeReadFault() {
  if (GFileFaults.FailReads <= 0) return false;
  --GFileFaults.FailReads;
  return true;
}

[[noreturn]] void RaiseWriteError(const std::string& path, unsigned long code) {
  std::string reason = SystemErrorText(code);
  throw EKiwoFileError(path, reason, "Could not write \"" + path + "\": " + reason);
}

[[noreturn]] void RaiseReadError(const std::string& path, unsigned long code) {
  std::string reason = SystemErrorText(code);
  throw EKiwoFileError(path, reason, "Could not read \"" + path + "\": " + reason);
}
}  // namespace

TFileFaults& FileFaults() { return GFileFaults; }

std::string IncludeTrailingPathDelimiter(std::string path) {
  if (path.empty() || !IsPathDelimiter(path.back())) path += PathDelim;
  return path;
}

bool IsPathDelimiter(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

void SetExeFolderOverride(const std::string& folder) {
  GExeFolderOverride = folder.empty() ? std::string() : IncludeTrailingPathDelimiter(folder);
}

std::string ExeFolder() {
  if (!GExeFolderOverride.empty()) return GExeFolderOverride;
  return ExtractFilePath(ExePath());
}

std::string ExtractFilePath(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathDelimiter(path[i - 1])) return path.substr(0, i);
  }
  return std::string();
}

#ifdef _WIN32

std::wstring Utf8ToWide(std::string_view text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring Utf8ToWideCut(std::string_view text, size_t MaxUnits) {
  std::wstring wide = Utf8ToWide(text);
  if (wide.size() > MaxUnits) {
    size_t n = MaxUnits;
    if (n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
    wide.resize(n);
  }
  return wide;
}

unsigned long LastSystemError() { return GetLastError(); }

std::string SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) text = WideToUtf8(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.pop_back();
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

std::string ExePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    // A path that fills the buffer exactly may have been cut: grow and ask again.
    if (n < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string CurrentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::string();
  std::wstring buffer(n, L'\0');
  n = GetCurrentDirectoryW(n, buffer.data());
  return WideToUtf8(std::wstring_view(buffer.data(), n));
}

std::string LocalAppDataDir() {
  wchar_t path[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path)))
    return std::string();
  return WideToUtf8(path);
}

std::string ExpandFileName(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring buffer(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, buffer.data(), nullptr);
  return WideToUtf8(std::wstring_view(buffer.data(), n));
}

bool FileExists(const std::string& path) {
  DWORD attrs = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  DWORD attrs = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

static bool MakeOneDirectory(const std::string& path) {
  if (CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr) != 0) return true;
  DWORD code = GetLastError();
  // A file of that name is no folder: the caller must see the failure.
  bool exists = code == ERROR_ALREADY_EXISTS && DirectoryExists(path);
  SetLastError(code);
  return exists;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    RaiseReadError(path, code);
  }
  if (TakeReadFault()) {
    CloseHandle(file);
    RaiseReadError(path, AccessDenied);
  }
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(file);
      RaiseReadError(path, code);
    }
    if (got == 0) break;
    content.append(chunk, got);
  }
  CloseHandle(file);
  return true;
}

namespace {
// 0, or the system's error code.
DWORD WriteAll(HANDLE File, std::string_view Content) {
  size_t done = 0;
  while (done < Content.size()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(Content.size() - done, 1u << 20));
    if (!WriteFile(File, Content.data() + done, chunk, &wrote, nullptr) || wrote == 0)
      return GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    done += wrote;
  }
  return 0;
}

// Not crash-safe, and therefore only the fallback where no temporary file
// can be made beside the target. False when the file cannot be written.
bool WriteInPlace(const std::wstring& Target, std::string_view Content) {
  HANDLE file = CreateFileW(Target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(file, Content) == 0 && SetEndOfFile(file) && FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}
}  // namespace

std::string ResolveLinks(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (n == 0 || n >= buffer.size()) return path;
  buffer.resize(n);
  // The answer comes in the long-path form: "\\?\C:\..." or "\\?\UNC\server\...".
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0)
    buffer = L"\\\\" + buffer.substr(8);
  else if (buffer.rfind(L"\\\\?\\", 0) == 0)
    buffer = buffer.substr(4);
  return WideToUtf8(buffer);
}

void WriteFileAtomic(const std::string& path, std::string_view content) {
  if (GFileFaults.FailAllWrites) RaiseWriteError(path, AccessDenied);
  // Through a link to its target: a rename onto the link itself would
  // replace the link with a plain file.
  std::wstring target = Utf8ToWide(ResolveLinks(path));
  std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE file = INVALID_HANDLE_VALUE;
  if (TakeFault(GFileFaults.FailNextCreate))
    SetLastError(AccessDenied);
  else
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // Refused by the folder, not blocked by something standing at the
    // temporary's name: the file itself may still be writable.
    if (code == ERROR_ACCESS_DENIED && GetFileAttributesW(temp.c_str()) == INVALID_FILE_ATTRIBUTES &&
        WriteInPlace(target, content))
      return;
    RaiseWriteError(path, code);
  }
  DWORD code = WriteAll(file, content);
  // The data must be on disk before the rename makes it the real file, or a
  // power loss right after the rename could leave an empty kiwo.ini.
  if (code == 0 && !FlushFileBuffers(file)) code = GetLastError();
  CloseHandle(file);
  if (code == 0 && TakeFault(GFileFaults.FailNextRename)) code = AccessDenied;
  if (code == 0 &&
      !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    code = GetLastError();
  if (code != 0) {
    DeleteFileW(temp.c_str());
    RaiseWriteError(path, code);
  }
}

bool DeleteFileIfExists(const std::string& path) {
  return DeleteFileW(Utf8ToWide(path).c_str()) != 0;
}

#else  // POSIX

unsigned long LastSystemError() { return static_cast<unsigned long>(errno); }

std::string SystemErrorText(unsigned long code) { return std::strerror(static_cast<int>(code)); }

std::string ExePath() {
  char buffer[PATH_MAX];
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
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + "/.config";
}

std::string ExpandFileName(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return IncludeTrailingPathDelimiter(CurrentDir()) + path;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool MakeOneDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  int code = errno;
  // A file of that name is no folder: the caller must see the failure.
  bool exists = code == EEXIST && DirectoryExists(path);
  errno = code;
  return exists;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    RaiseReadError(path, static_cast<unsigned long>(errno));
  }
  if (TakeReadFault()) {
    close(fd);
    RaiseReadError(path, AccessDenied);
  }
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      close(fd);
      RaiseReadError(path, static_cast<unsigned long>(code));
    }
    if (got == 0) break;
    content.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

namespace {
// 0, or the errno of the failure.
int WriteAll(int Fd, std::string_view Content) {
  size_t done = 0;
  while (done < Content.size()) {
    ssize_t wrote = write(Fd, Content.data() + done, Content.size() - done);
    if (wrote < 0) {
      if (errno != EINTR) return errno;
    } else {
      done += static_cast<size_t>(wrote);
    }
  }
  return 0;
}

// Not crash-safe, and therefore only the fallback where no temporary file
// can be made beside the target. False when the file cannot be written.
bool WriteInPlace(const std::string& Target, std::string_view Content) {
  int fd = open(Target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, Content) == 0 && ftruncate(fd, static_cast<off_t>(Content.size())) == 0 &&
            fsync(fd) == 0;
  return close(fd) == 0 && ok;
}
}  // namespace

std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  // A bounded walk: a loop of links ends as an error at the write.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buffer[PATH_MAX];
    ssize_t n = readlink(current.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return current;
    std::string next(buffer, static_cast<size_t>(n));
    current = next[0] == '/' ? next : ExtractFilePath(current) + next;
  }
  return current;
}

void WriteFileAtomic(const std::string& path, std::string_view content) {
  if (GFileFaults.FailAllWrites) RaiseWriteError(path, AccessDenied);
  // Through a link to its target: a rename onto the link itself would
  // replace the link with a plain file.
  std::string target = ResolveLinks(path);
  std::string temp = target + "." + std::to_string(getpid()) + ".tmp";
  int fd = -1;
  if (TakeFault(GFileFaults.FailNextCreate))
    errno = static_cast<int>(AccessDenied);
  else
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int code = errno;
    struct stat st;
    // Refused by the folder, not blocked by something standing at the
    // temporary's name: the file itself may still be writable.
    if ((code == EACCES || code == EPERM) && lstat(temp.c_str(), &st) != 0 &&
        WriteInPlace(target, content))
      return;
    RaiseWriteError(path, static_cast<unsigned long>(code));
  }
  int code = WriteAll(fd, content);
  // The data must be on disk before the rename makes it the real file.
  if (code == 0 && fsync(fd) != 0) code = errno;
  if (close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && TakeFault(GFileFaults.FailNextRename)) code = static_cast<int>(AccessDenied);
  if (code == 0 && std::rename(temp.c_str(), target.c_str()) != 0) code = errno;
  if (code != 0) {
    unlink(temp.c_str());
    RaiseWriteError(path, static_cast<unsigned long>(code));
  }
}

bool DeleteFileIfExists(const std::string& path) { return unlink(path.c_str()) == 0; }

#endif

bool ForceDirectories(const std::string& path) {
  std::string dir = path;
  while (dir.size() > 1 && IsPathDelimiter(dir.back())) dir.pop_back();
  if (dir.empty()) return false;
  if (DirectoryExists(dir)) return true;
  std::string parent = ExtractFilePath(dir);
  // Stop at a root ("C:\", "\\server\share\", "/"), which either exists or cannot be made.
  if (!parent.empty() && parent.size() < dir.size() && !DirectoryExists(parent)) {
    if (!ForceDirectories(parent)) return false;
  }
  return MakeOneDirectory(dir);
}
