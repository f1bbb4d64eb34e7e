/*
 * Tests an exclusive lock on an output directory, both inside one process and against a forked
 * child that holds it. The child reports over a pipe once it has the lock, so the parent's checks
 * cannot run ahead of it. Each attempt to take the lock is reduced to its error text, and
 * directory listings show which files it added or removed.
 */
#include "output/run_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/user_error.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::WriteFile;

std::string LockError(const fs::path& dir) {
  try {
    // The lock lives only to the end of the try block, so an empty result means it was taken and
    // already given up again.
    const corvane::RunLock lock(dir);
  } catch (const UserError& failure) {
    return failure.what();
  }
  return "";
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted to make two listings
  // comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// A child process that takes the lock of `dir` and holds it until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& dir) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      try {
        const corvane::RunLock lock(dir);
        const char byte = 1;
        // The byte goes out only after the constructor has returned, so it proves that the lock is
        // held. Failures leave through _exit, which skips the exit handlers and test code
        // inherited from the parent.
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        while (true) pause();
      } catch (...) {
        _exit(1);
      }
    }
    // The parent must close its write end before reading: otherwise a child that died without
    // writing would leave read() waiting forever instead of returning 0.
    close(ready[1]);
    char byte = 0;
    holding_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~LockHolder() { Kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holding() const { return holding_; }
  // Ends the child as a crash would: no destructor runs, the lock file stays.
  void Kill() {
    // kill() with pid -1 would signal every process this user may signal, so a failed fork or a
    // second call must stop here. The destructor can thus follow an explicit Kill().
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Returns only once the child has ended, so later checks meet no living holder.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

TEST(RunLock, HoldsTheLockFileForItsLifetimeAndRemovesIt) {
  TempDir dir;
  {
    const corvane::RunLock lock(dir.path());
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{".corvane.lock"});
    // A second lock of the same directory fails even within one process.
    EXPECT_NE(LockError(dir.path()), "");
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(LockError(dir.path()), "");
}

TEST(RunLock, ASecondRunFailsWhileAnotherProcessHoldsItAndChangesNothing) {
  TempDir dir;
  WriteFile(dir / "corvane.log", "earlier run\n");
  LockHolder holder(dir.path());
  ASSERT_TRUE(holder.holding());
  const std::vector<std::string> before = Entries(dir.path());
  // The listing shows only names; the time also reveals a refused run that rewrote the holder's
  // file.
  const auto lock_time = fs::last_write_time(dir / ".corvane.lock");

  EXPECT_EQ(LockError(dir.path()),
            "--output-dir: '" + dir.path().string() +
                "' is in use by another corvane run (it holds .corvane.lock)");
  EXPECT_EQ(Entries(dir.path()), before);
  EXPECT_EQ(fs::last_write_time(dir / ".corvane.lock"), lock_time);
  EXPECT_EQ(test_support::ReadFile(dir / "corvane.log"), "earlier run\n");

  // A run that crashed leaves its lock file, but not its lock.
  holder.Kill();
  EXPECT_TRUE(fs::exists(dir / ".corvane.lock"));
  EXPECT_EQ(LockError(dir.path()), "");
  // The run that took over the leftover file also removes it when it ends.
  EXPECT_FALSE(fs::exists(dir / ".corvane.lock"));
}

TEST(RunLock, ADirectoryWithoutRoomForTheLockFileIsAUserError) {
  TempDir dir;
  EXPECT_EQ(LockError(dir / "missing"), "--output-dir: cannot create the lock file " +
                                            (dir / "missing/.corvane.lock").string() +
                                            ": No such file or directory");
}

}  // namespace
