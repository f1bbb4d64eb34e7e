// A fresh directory below the system's temporary directory, removed with its contents
// when the object goes out of scope. Each test that writes files gets its own.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// Writes `content` to `path` byte for byte, creating or truncating it.
void WriteFile(const std::filesystem::path& path, const std::string& content);
/// The whole content of `path`; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
/// `content` compressed in gzip format, written to `path`.
void WriteGzipFile(const std::filesystem::path& path, const std::string& content);

}  // namespace test_support
