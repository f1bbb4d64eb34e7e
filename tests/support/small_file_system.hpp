// A tiny file system for tests of full disks: a 64 KiB tmpfs mounted at a directory for the
// object's lifetime (header only). Mounting needs root; where it fails, mounted() is false
// and the test skips itself. The mount is always gone afterwards, even while a file on it
// stays open.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::filesystem::path& where) : where_(where) {
    std::filesystem::create_directories(where_);
    mounted_ = geteuid() == 0 && mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    // htslib keeps a file open when closing it fails on a full disk, which keeps the file
    // system busy: detach it then, to be freed when the test process ends.
    if (mounted_ && umount(where_.c_str()) != 0) umount2(where_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace test_support
