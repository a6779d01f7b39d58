// The file layer on Windows: UTF-16 paths at the API edge, so that a user
// folder with non-ASCII characters works whatever the ANSI code page.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "common/UText.h"
#include "common/UUniqueHandle.h"
#include "settings/UFileSystem.h"
#include "settings/UFileSystemDetail.h"

using namespace FileSystemDetail;

namespace {
// The code that ReadWholeFile reports when TakeReadFault asks for a failed read.
constexpr unsigned long AccessDenied = ERROR_ACCESS_DENIED;
}  // namespace

bool IsPathDelimiter(char C) { return C == '\\' || C == '/'; }





// The value belongs to the calling thread and lasts only until the next API call that sets it.
unsigned long LastSystemError() { return GetLastError(); }

std::string SystemErrorText(unsigned long Code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system makes the buffer and stores its address through the pointer,
  // hence the cast. No arguments are passed, so IGNORE_INSERTS has to leave marks such as %1
  // alone.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, Code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Takes over the system's buffer at once, so that it is released even if the conversion below
  // throws.
  TUniqueLocal<wchar_t> owned(buffer);
  std::string text;
  if (n != 0 && owned) text = WideToUtf8(std::wstring_view(owned.Get(), n));
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.pop_back();
  // System messages end in a line break, which the loop above cuts with other blanks and control
  // characters. If nothing is left, the number still tells something, as in "system error 123456".
  if (text.empty()) text = "system error " + std::to_string(Code);
  return text;
}

std::string ExePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    // A path that fills the buffer exactly may have been cut: grow and ask again.
    if (n < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), n));
    // 260 characters become 520, then 1040, until the path is shorter than the buffer.
    buffer.resize(buffer.size() * 2);
  }
}

std::string CurrentDir() {
  // Asked with no buffer, the call returns the size with the terminating null; the second call
  // returns the length without it. For "C:\Kiwo" that is 8, then 7.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::string();
  std::wstring buffer(n, L'\0');
  n = GetCurrentDirectoryW(n, buffer.data());
  return WideToUtf8(std::wstring_view(buffer.data(), n));
}

std::string LocalAppDataDir() {
  wchar_t path[MAX_PATH];
  // The call needs a buffer of MAX_PATH characters, and the flag has it create the folder if it is
  // absent. On failure the empty result sends DecideIniPath to the program's own folder.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path)))
    return std::string();
  return WideToUtf8(path);
}

std::string ExpandFileName(const std::string& Path) {
  std::wstring wide = Utf8ToWide(Path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // Without an answer the path goes back as it came, so the caller still has a name to try and to
  // report.
  if (n == 0) return Path;
  std::wstring buffer(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, buffer.data(), nullptr);
  return WideToUtf8(std::wstring_view(buffer.data(), n));
}



namespace {
// The volume and the file's index: one file under any of its names.
std::optional<std::pair<DWORD, ULONGLONG>> FileIdentity(const std::wstring& Path) {
  // Access 0 is enough to ask for the identity, even of a file that may not be read. Full sharing
  // keeps out of the way of other programs, and BACKUP_SEMANTICS is what lets a folder be opened.
  HANDLE file = CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(file, &info) != 0;
  // Closed before the result is looked at, so that both ways out leave no handle behind.
  CloseHandle(file);
  if (!ok) return std::nullopt;
  // The index comes in two 32-bit halves: high 1 and low 2 make 0x100000002. The cast has to come
  // before the shift, because a 32-bit value cannot be shifted by 32.
  return std::make_pair(info.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}
}  // namespace

bool SamePathText(const std::string& A, const std::string& B) {
  // GetFullPathNameW only rewrites the text; it opens nothing.
  std::wstring a = Utf8ToWide(ExpandFileName(A));
  std::wstring b = Utf8ToWide(ExpandFileName(B));
  // An ordinal comparison that ignores case does not depend on the user's language; -1 says that
  // the strings end at their null.
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool SamePath(const std::string& A, const std::string& B) {
  std::wstring a = Utf8ToWide(ResolveLinks(ExpandFileName(A)));
  std::wstring b = Utf8ToWide(ResolveLinks(ExpandFileName(B)));
  // Equal text settles it even when the file does not exist and has no identity to compare.
  if (CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  auto idA = FileIdentity(a);
  auto idB = FileIdentity(b);
  // Two different names match here when they are hard links to one file. A path that cannot be
  // opened matches nothing.
  return idA && idB && *idA == *idB;
}


bool FileExists(const std::string& Path) {
  DWORD attrs = GetFileAttributesW(Utf8ToWide(Path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& Path) {
  DWORD attrs = GetFileAttributesW(Utf8ToWide(Path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so without the first test a
  // missing path would pass for a folder.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileSystemDetail::MakeOneDirectory(const std::string& Path) {
  if (CreateDirectoryW(Utf8ToWide(Path).c_str(), nullptr) != 0) return true;
  // DirectoryExists may change the last error, so the reason is kept here and put back for the
  // caller.
  DWORD code = GetLastError();
  // A file of that name is no folder: the caller must see the failure.
  bool exists = code == ERROR_ALREADY_EXISTS && DirectoryExists(Path);
  SetLastError(code);
  return exists;
}

bool ReadWholeFile(const std::string& Path, std::string& Content) {
  Content.clear();
  // Full sharing lets another program write, rename or delete the file while it is being read.
  TUniqueFile file(CreateFileW(Utf8ToWide(Path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    DWORD code = GetLastError();
    // Only these two mean that there is no file. A locked or forbidden file has to raise, or
    // LoadIni would take the template for the user's settings and the next write would store it
    // over them.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    RaiseReadError(Path, code);
  }
  // The file object closes the handle when the raise leaves this function.
  if (TakeReadFault(Path)) RaiseReadError(Path, AccessDenied);
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) RaiseReadError(Path, GetLastError());
    // A read that succeeds with no bytes is the end of the file.
    if (got == 0) break;
    Content.append(chunk, got);
    // Checked after each chunk, so that a huge file is given up early instead of being loaded
    // whole.
    CheckReadLength(Path, Content);
  }
  return true;
}

namespace {
// 0, or the system's error code.
DWORD WriteAll(HANDLE File, std::string_view Content) {
  size_t done = 0;
  while (done < Content.size()) {
    DWORD wrote = 0;
    // WriteFile takes a 32-bit length, so the content goes out in pieces of at most 1 MiB: 2.5 MiB
    // takes three calls.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(Content.size() - done, 1u << 20));
    // A call that succeeds but writes nothing would keep this loop going for ever, so it counts as
    // a failure. The last error may be 0 then, and as 0 means success to the callers,
    // ERROR_WRITE_FAULT takes its place.
    if (!WriteFile(File, Content.data() + done, chunk, &wrote, nullptr) || wrote == 0)
      return GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    done += wrote;
  }
  return 0;
}

// A process with this id runs a Kiwo program (kiwo.exe or kiwo.com); true
// also when Windows does not let Kiwo look.
bool KiwoRunsAs(DWORD Pid) {
  if (Pid == GetCurrentProcessId()) return true;
  // SYNCHRONIZE is needed for the wait below, the limited query right for the program's name.
  TUniqueProcess process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, Pid));
  // Any other error, such as the one for an id that no process has, means that nobody is using the
  // temporary.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  // An ended process can still be opened while someone holds a handle to it. Its object is
  // signalled by then, so only a wait that times out at once shows a running one.
  if (WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT) return false;
  std::optional<std::wstring> name = ProgramFileName(process.Get());
  // Windows gives ids out again, so a running process under this id may be a different program,
  // and the temporary is stale all the same. An unknown name counts as Kiwo: a file left over does
  // less harm than one taken from a running write.
  return !name || SameFileName(*name, L"kiwo.exe") || SameFileName(*name, L"kiwo.com");
}
}  // namespace

void RemoveStaleTemporaries(const std::string& Path) {
  std::wstring target = Utf8ToWide(ResolveLinks(Path));
  // The last separator stays with the folder: "C:\Data\kiwo.ini" splits into "C:\Data\" and
  // "kiwo.ini". Without a separator npos + 1 wraps to 0 and the folder is empty.
  std::wstring folder = SubText(target, 0, target.find_last_of(L"\\/") + 1);
  std::wstring name = SubText(target, folder.size());
  WIN32_FIND_DATAW found;
  // The pattern also finds names like "kiwo.ini.old.tmp", so the loop checks the middle part
  // itself.
  HANDLE search = FindFirstFileW((target + L".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring file = found.cFileName;
    // The 5 counts the dot after the name and ".tmp", so "kiwo.ini.812.tmp" gives "812". A name
    // too short for that gets an empty middle, which is skipped below, and the subtraction cannot
    // wrap.
    std::wstring middle = file.size() > name.size() + 5 ? SubText(file, name.size() + 1, file.size() - name.size() - 5) : L"";
    // Exactly "<name>.<digits>.tmp", the name a write of Kiwo's gives it.
    if (!file.starts_with(name + L".") || middle.empty() || middle.size() > 10 ||
        middle.find_first_not_of(L"0123456789") != std::wstring::npos)
      continue;
    // Ten digits can exceed 32 bits; wcstoul then stops at its largest value instead of wrapping
    // round to the id of some other process.
    if (!KiwoRunsAs(static_cast<DWORD>(std::wcstoul(middle.c_str(), nullptr, 10))))
      DeleteFileW((folder + file).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

std::string ResolveLinks(const std::string& Path) {
  std::wstring wide = Utf8ToWide(Path);
  DWORD attrs = GetFileAttributesW(wide.c_str());
  // Only a reparse point is worth opening. A missing or ordinary file keeps the path it was given,
  // though a folder above it may be a link.
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return Path;
  // Opened without asking for the link itself, so the system follows the whole chain to the
  // target. If the target is gone the open fails and the path stays as it was.
  TUniqueFile file(CreateFileW(wide.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return Path;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // When the buffer is too small, n is the size needed; otherwise it is the length without the
  // null and so below the buffer's size.
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  file.Reset();
  if (n == 0 || n >= buffer.size()) return Path;
  // Of the two prefixes the UNC one is tested first, since the shorter one begins it too.
  // "\\?\UNC\server\x" loses eight characters and gets two back as "\\server\x"; "\\?\C:\x" loses
  // four.
  buffer.resize(n);
  // The answer comes in the long-Path form: "\\?\C:\..." or "\\?\UNC\server\...".
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0)
    buffer = L"\\\\" + SubText(buffer, 8);
  else if (buffer.rfind(L"\\\\?\\", 0) == 0)
    buffer = SubText(buffer, 4);
  return WideToUtf8(buffer);
}

bool DeleteFileIfExists(const std::string& Path) {
  return DeleteFileW(Utf8ToWide(Path).c_str()) != 0;
}


const unsigned long FileSystemDetail::AccessDeniedError = ERROR_ACCESS_DENIED;

unsigned long FileSystemDetail::CurrentProcessId() { return GetCurrentProcessId(); }

unsigned long FileSystemDetail::LastError() { return GetLastError(); }

unsigned long FileSystemDetail::HardLinkCount(const std::string& Path) {
  // Reading attributes is enough for the count, so a file whose content is closed to this user can
  // still be asked.
  TUniqueFile file(CreateFileW(Utf8ToWide(Path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.Get(), &info)) return 0;
  return info.nNumberOfLinks;
}

unsigned long FileSystemDetail::WriteNewFile(const std::string& Path, std::string_view Content, bool& Created) {
  // Share mode 0 keeps everyone else out until the handle closes. CREATE_ALWAYS empties a file
  // left under the same name.
  TUniqueFile file(CreateFileW(Utf8ToWide(Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  Created = static_cast<bool>(file);
  if (!file) return GetLastError();
  DWORD code = WriteAll(file.Get(), Content);
  // Without the flush a 0 could be returned while the content is still only in the system's cache.
  if (code == 0 && !FlushFileBuffers(file.Get())) code = GetLastError();
  return code;
}

bool FileSystemDetail::IsAccessDenied(unsigned long Code) { return Code == ERROR_ACCESS_DENIED; }

bool FileSystemDetail::AnythingAt(const std::string& Path) {
  // The attributes are those of a link itself, so a link to nowhere counts as something.
  return GetFileAttributesW(Utf8ToWide(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// WRITE_THROUGH makes the call wait until the move is on the disk. A copy is not allowed for, so
// both paths have to be on one volume.
unsigned long FileSystemDetail::ReplaceWith(const std::string& From, const std::string& To) {
  if (MoveFileExW(Utf8ToWide(From).c_str(), Utf8ToWide(To).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return GetLastError();
}

void FileSystemDetail::RemovePath(const std::string& Path) { DeleteFileW(Utf8ToWide(Path).c_str()); }

bool FileSystemDetail::WriteInPlace(const std::string& Target, std::string_view Content) {
  // Readers may stay, but another writer is refused while this runs. OPEN_EXISTING keeps the file
  // itself, and so its permissions and other hard links.
  TUniqueFile file(CreateFileW(Utf8ToWide(Target).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD code = WriteAll(file.Get(), Content);
  // SetEndOfFile cuts at the current position, which WriteAll has left right behind the new
  // content: of 100 old bytes, 60 new ones leave 60.
  if (code == 0 && SetEndOfFile(file.Get()) && FlushFileBuffers(file.Get())) return true;
  // If code is 0, it was the cut or the flush that failed, and the reason that call left must not
  // be overwritten with 0.
  if (code != 0) SetLastError(code);
  return false;
}
