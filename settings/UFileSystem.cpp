#include "settings/UFileSystem.h"

#include <utility>

#include "common/UText.h"
#include "settings/UFileSystemDetail.h"

EKiwoFileError::EKiwoFileError(std::string Path, std::string Reason, const std::string& Message)
    : EKiwoError(Message), FPath(std::move(Path)), FReason(std::move(Reason)) {}

namespace {
std::string GExeFolderOverride;
TFileFaults GFileFaults;
}  // namespace

TFileFaults& FileFaults() { return GFileFaults; }

namespace FileSystemDetail {
bool TakeFault(bool& Fault) {
  bool set = Fault;
  Fault = false;
  return set;
}

unsigned long AccessDeniedCode() { return AccessDeniedError; }

bool TakeReadFault(const std::string& Path) {
  if (GFileFaults.FailReads <= 0) return false;
  if (!GFileFaults.ReadsOf.empty() && GFileFaults.ReadsOf != Path) return false;
  --GFileFaults.FailReads;
  return true;
}

void RaiseWriteError(const std::string& Path, unsigned long Code) {
  std::string reason = SystemErrorText(Code);
  std::string message = Concat({"Could not write \"", Path, "\": ", reason});
  throw EKiwoFileError(Path, std::move(reason), message);
}

void RaiseReadError(const std::string& Path, unsigned long Code) { RaiseReadError(Path, SystemErrorText(Code)); }

void RaiseReadError(const std::string& Path, std::string Reason) {
  std::string message = Concat({"Could not read \"", Path, "\": ", Reason});
  throw EKiwoFileError(Path, std::move(Reason), message);
}

void CheckReadLength(const std::string& Path, std::string& Content) {
  if (Content.size() <= MaxReadBytes) return;
  Content.clear();
  Content.shrink_to_fit();
  RaiseReadError(Path, "the file is longer than 1 MiB");
}
}  // namespace FileSystemDetail

std::string IncludeTrailingPathDelimiter(std::string Path) {
  if (Path.empty() || !IsPathDelimiter(Path.back())) Path += PathDelim;
  return Path;
}

void SetExeFolderOverride(const std::string& Folder) {
  GExeFolderOverride = Folder.empty() ? std::string() : IncludeTrailingPathDelimiter(Folder);
}

std::string ExeFolder() {
  if (!GExeFolderOverride.empty()) return GExeFolderOverride;
  return ExtractFilePath(ExePath());
}

std::string ExtractFilePath(const std::string& Path) {
  for (size_t i = Path.size(); i > 0; --i) {
    if (IsPathDelimiter(Path[i - 1])) return SubText(Path, 0, i);
  }
  return std::string();
}

std::string ExtractFileName(const std::string& Path) { return SubText(Path, ExtractFilePath(Path).size()); }

bool ForceDirectories(const std::string& Path) {
  std::string dir = Path;
  while (dir.size() > 1 && IsPathDelimiter(dir.back())) dir.pop_back();
  if (dir.empty()) return false;
  if (DirectoryExists(dir)) return true;
  std::string parent = ExtractFilePath(dir);
  // Stop at a root ("C:\", "\\server\share\", "/"), which either exists or cannot be made.
  if (!parent.empty() && parent.size() < dir.size() && !DirectoryExists(parent)) {
    if (!ForceDirectories(parent)) return false;
  }
  return FileSystemDetail::MakeOneDirectory(dir);
}


void WriteFileAtomic(const std::string& Path, std::string_view Content) {
  using namespace FileSystemDetail;
  if (FileFaults().FailAllWrites) RaiseWriteError(Path, AccessDeniedCode());
  // Through a link to its target: a rename onto the link itself would
  // replace the link with a plain file.
  std::string target = ResolveLinks(Path);
  // A file with a second hard link would lose it to the rename: such a file
  // is written in place, which keeps every link.
  if (HardLinkCount(target) > 1) {
    if (WriteInPlace(target, Content)) return;
    RaiseWriteError(Path, LastError());
  }
  std::string temp = target + "." + std::to_string(CurrentProcessId()) + ".tmp";
  bool created = false;
  // The data reaches the disk before the rename makes it the real file, or
  // a power loss right after the rename could leave an empty kiwo.ini.
  unsigned long code = TakeFault(FileFaults().FailNextCreate) ? AccessDeniedCode()
                                                             : WriteNewFile(temp, Content, created);
  if (code != 0 && !created) {
    // Refused by the folder, not blocked by something standing at the
    // temporary's name: the file itself may still be writable.
    if (IsAccessDenied(code) && !AnythingAt(temp) && WriteInPlace(target, Content)) return;
    RaiseWriteError(Path, code);
  }
  if (code == 0 && FileFaults().BeforeReplace) FileFaults().BeforeReplace();
  if (code == 0 && TakeFault(FileFaults().FailNextRename)) code = AccessDeniedCode();
  if (code == 0) code = ReplaceWith(temp, target);
  if (code != 0) {
    RemovePath(temp);
    RaiseWriteError(Path, code);
  }
}
