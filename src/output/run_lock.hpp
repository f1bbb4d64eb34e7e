// One run per output directory: an advisory lock (flock) on ".corvane.lock" in the
// directory, held for as long as the RunLock lives. The system drops the lock when the
// process ends in any way, so a crashed run never leaves a directory locked.
#pragma once

#include <filesystem>

namespace corvane {

class RunLock {
 public:
  /// The name of the lock file inside the output directory.
  static constexpr const char* kFileName = ".corvane.lock";

  /// Takes the lock of `dir`, which must exist, without waiting. Throws UserError naming the
  /// directory when another process holds it (then nothing in `dir` was changed) or when
  /// the lock file cannot be created.
  explicit RunLock(const std::filesystem::path& dir);
  /// Removes the lock file, then releases the lock.
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace corvane
