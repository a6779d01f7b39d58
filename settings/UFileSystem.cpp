#include "settings/UFileSystem.h"

#include "settings/UFileSystemDetail.h"

EKiwoFileError::EKiwoFileError(std::string path, std::string reason, const std::string& message)
    : std::runtime_error(message), FPath(std::move(path)), FReason(std::move(reason)) {}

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

bool TakeReadFault() {
  if (GFileFaults.FailReads <= 0) return false;
  --GFileFaults.FailReads;
  return true;
}

void RaiseWriteError(const std::string& path, unsigned long code) {
  std::string reason = SystemErrorText(code);
  throw EKiwoFileError(path, reason, "Could not write \"" + path + "\": " + reason);
}

void RaiseReadError(const std::string& path, unsigned long code) {
  std::string reason = SystemErrorText(code);
  throw EKiwoFileError(path, reason, "Could not read \"" + path + "\": " + reason);
}
}  // namespace FileSystemDetail

std::string IncludeTrailingPathDelimiter(std::string path) {
  if (path.empty() || !IsPathDelimiter(path.back())) path += PathDelim;
  return path;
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
  return FileSystemDetail::MakeOneDirectory(dir);
}

