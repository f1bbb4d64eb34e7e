#include "output/run_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/user_error.hpp"

namespace corvane {

RunLock::RunLock(const std::filesystem::path& dir) : path_(dir / kFileName) {
  // A run that ends removes the lock file while it still holds the lock. A run that
  // opened the file just before may then lock a file that no longer has this name, so
  // the lock counts only once the name still leads to the locked file.
  // Each retry follows another run's ending; a name that keeps changing under it is an
  // error rather than a reason to spin.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      throw UserError("--output-dir: cannot create the lock file " + path_.string() + ": " +
                      std::strerror(errno));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd_);
      fd_ = -1;
      if (error == EWOULDBLOCK) {
        throw UserError("--output-dir: '" + dir.string() +
                        "' is in use by another corvane run (it holds " + kFileName + ")");
      }
      throw UserError("--output-dir: cannot lock " + path_.string() + ": " + std::strerror(error));
    }
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd_, &locked) == 0 && ::stat(path_.c_str(), &named) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      return;
    }
    ::close(fd_);
    fd_ = -1;
  }
  throw UserError("--output-dir: cannot lock " + path_.string() +
                  ": the lock file keeps being replaced");
}

RunLock::~RunLock() {
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace corvane
