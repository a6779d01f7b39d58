// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <string>

class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The folder with its trailing delimiter.
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + name; }

 private:
  std::string FPath;
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& content);
