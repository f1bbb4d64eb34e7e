/*
 * Moves a program's earlier log aside under a growing number and records the git state of the
 * current directory. Rotation has to come before the new log is opened, since it moves whatever
 * file stands at the log path. The git record goes through a file: two child processes write to it
 * in turn, and it is read back into the logger after both have ended. When git cannot be started,
 * nothing is reported and the record stays empty.
 */
#include "output/run_log.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "common/string_utils.hpp"

extern char** environ;

namespace logging {

LoggerStorage::LoggerStorage(std::filesystem::path _dir, const std::string& _programName)
    : dir(std::move(_dir)), logFile(dir / (_programName + ".log")), backupDir(dir / "old_logs") {}

// The number a backup file name starts with, as strtoll reads it; -1 when the name does
// not start with a number or the number is negative or out of range.
static long long backupNumber(const std::string& stem) {
  const char* begin = stem.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  const long long number = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE || number < 0) return -1;
  return number;
}

std::filesystem::path LoggerStorage::backup() const {
  if (!std::filesystem::is_regular_file(logFile)) return {};
  if (!std::filesystem::is_directory(backupDir)) std::filesystem::create_directories(backupDir);
  // The largest number counts, not how many backups there are, so gaps are not refilled: 1 and 7
  // give 8, an empty directory gives 1.
  uint64_t max = 0;
  for (const auto& entry : std::filesystem::directory_iterator(backupDir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= 4 || !endsWith(name, ".log")) continue;
    const long long number = backupNumber(name.substr(0, name.size() - 4));
    if (number >= 0 && static_cast<uint64_t>(number) > max) max = static_cast<uint64_t>(number);
  }
  const std::filesystem::path target = backupDir / (itos(max + 1, 2) + ".log");
  // copy_file throws on failure, also when the target exists, so the log is removed only after it
  // was copied.
  std::filesystem::copy_file(logFile, target);
  std::filesystem::remove(logFile);
  return target;
}

std::filesystem::path LoggerStorage::newLoggerFile() const {
  backup();
  return logFile;
}

// Runs git with `args` in the current directory, its standard output appended to
// `out_fd` and its standard error discarded. No shell is involved.
static void runGit(std::vector<std::string> args, int out_fd, int null_fd) {
  std::vector<char*> argv;
  std::string program = "git";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, null_fd, STDERR_FILENO);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // A signal can interrupt the wait; leaving early would let the next git run or the reader
    // overlap with this child.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

void logGit(Logger& logger, const std::filesystem::path& out) {
  std::cout.flush();
  {
    std::FILE* version_file = std::fopen(out.c_str(), "w");
    std::FILE* null_file = std::fopen("/dev/null", "w");
    if (version_file != nullptr && null_file != nullptr) {
      runGit({"rev-parse", "HEAD"}, fileno(version_file), fileno(null_file));
      runGit({"diff"}, fileno(version_file), fileno(null_file));
    }
    if (version_file != nullptr) std::fclose(version_file);
    if (null_file != nullptr) std::fclose(null_file);
  }

  std::ifstream in(out);
  std::string commit;
  in >> commit;
  if (!commit.empty()) logger.info() << commit << "\n";
  logger.trace() << "Git diff:\n";
  // Extraction stopped before the newline, so the first getline returns the empty rest of the
  // commit line.
  std::string line;
  while (std::getline(in, line)) logger << line << "\n";
}

}  // namespace logging
