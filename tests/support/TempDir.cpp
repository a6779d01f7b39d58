/*
 * Makes a uniquely named folder for the life of one object, and reads and writes whole files as
 * raw bytes so that line ends stay as given.
 */
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "settings/UFileSystem.h"

TTempDir::TTempDir() {
  std::random_device rd;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("kiwo-test-" + std::to_string(rd()));
    // False means the folder was already there, so a name in use costs one attempt and is not
    // shared.
    if (std::filesystem::create_directory(candidate)) {
      FPath = candidate.string() + PathDelim;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileText(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}
