/*
 * Exercises directory creation and whole-file replacement on a real file system, with a new
 * temporary directory for each test. Directory creation accepts missing parents, an existing
 * directory and a link to one, while a regular file in the path raises filesystem_error. The
 * writing tests pass a callback that fills a stream, then look at the target and what lies around
 * it. Failures to write arrive as UserError instead.
 */
#include "output/dir_utils.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "common/user_error.hpp"

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

namespace {

TEST(EnsureDirExistance, CreatesParentsAndKeepsExistingDirectories) {
  TempDir dir;
  const fs::path nested = dir / "a/b/c";
  ensure_dir_existance(nested);
  EXPECT_TRUE(fs::is_directory(nested));
  WriteFile(nested / "keep", "x");
  ensure_dir_existance(nested);
  EXPECT_EQ(ReadFile(nested / "keep"), "x");
}

TEST(EnsureDirExistance, FollowsLinksToDirectories) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_NO_THROW(ensure_dir_existance(dir / "link"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
}

TEST(EnsureDirExistance, AFileInTheWayIsAFileSystemError) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  EXPECT_THROW(ensure_dir_existance(dir / "file"), fs::filesystem_error);
  EXPECT_THROW(ensure_dir_existance(dir / "file/sub"), fs::filesystem_error);
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNoTemporary) {
  TempDir dir;
  WriteFile(dir / "out.txt", "old content");
  writeFileAtomically(dir / "out.txt", [](std::ostream& out) { out << "new"; });
  EXPECT_EQ(ReadFile(dir / "out.txt"), "new");
  // The one entry is out.txt itself; a count of 2 would mean a temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomically, UnwritableDirectoryIsAUserErrorNamingTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  fs::create_directories(dir / "ro");
  // Without the write bit, names in the directory can still be looked up but no file can be
  // created in it.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  try {
    writeFileAtomically(dir / "ro/out.txt", [](std::ostream& out) { out << "x"; });
    FAIL() << "no error";
  } catch (const UserError& error) {
    EXPECT_NE(std::string(error.what()).find((dir / "ro/out.txt").string()), std::string::npos);
  }
}

TEST(WriteFileAtomically, MissingDirectoryIsAUserErrorNamingTheFile) {
  TempDir dir;
  try {
    writeFileAtomically(dir / "absent/out.txt", [](std::ostream& out) { out << "x"; });
    FAIL() << "no error";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot write output file " +
                                             (dir / "absent/out.txt").string() +
                                             ": No such file or directory");
  }
  // The writer must not create a missing parent directory on its way to the error.
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST(WriteFileAtomically, FullDiskIsAUserErrorAndKeepsNoFile) {
  // /dev/full accepts the open and fails every write, as a full file system does.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  // The link sits at the name the writer gives its temporary, the target's name with .tmp. and the
  // process id, so opening it reaches /dev/full. With another naming scheme the write would
  // succeed and the expected error would not come.
  fs::create_symlink("/dev/full", dir.path() / ("out.txt.tmp." + std::to_string(getpid())));
  EXPECT_THROW(writeFileAtomically(dir / "out.txt",
                                   [](std::ostream& out) { out << std::string(1 << 20, 'x'); }),
               UserError);
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
}

}  // namespace
