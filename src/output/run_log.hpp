// The log files of a run directory: the rotation of earlier runs' logs into old_logs/, and
// the record of the source version the program was run from.
#pragma once

#include <filesystem>
#include <string>

#include "common/logging.hpp"

namespace logging {

/// Where a program's log file lives, and the numbered backups of earlier runs' logs.
class LoggerStorage {
 public:
  LoggerStorage(std::filesystem::path _dir, const std::string& _programName);

  /// Moves an existing log file to old_logs/NN.log (NN one above the largest number
  /// there); returns the backup's path, or an empty path when there was no log.
  std::filesystem::path backup() const;
  /// backup(), then the path of the new log file.
  std::filesystem::path newLoggerFile() const;

 private:
  const std::filesystem::path dir;
  const std::filesystem::path logFile;
  const std::filesystem::path backupDir;
};

/// Writes the commit and the uncommitted diff of the current directory's git tree to
/// `out`, shows the commit at info level and the diff at trace level.
void logGit(Logger& logger, const std::filesystem::path& out);

}  // namespace logging
