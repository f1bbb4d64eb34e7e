/*
 * Tests how the log of an earlier run is moved to a numbered backup, and how the commit and diff
 * of the current directory are recorded. Constructing the storage object already does the move, so
 * the backup tests prepare the files first and inspect the directory afterwards. The git tests
 * switch the process-wide current directory and capture standard output around the call, then
 * compare the version file, the console and the log file.
 */
#include "output/run_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using logging::LogLevel;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

namespace {

TEST(LoggerStorage, NoLogMeansNoBackupAndNoDirectory) {
  TempDir dir;
  const logging::LoggerStorage storage(dir.path(), "corvane");
  EXPECT_EQ(storage.backup(), fs::path());
  EXPECT_FALSE(fs::exists(dir / "old_logs"));
  EXPECT_EQ(storage.newLoggerFile(), dir / "corvane.log");
}

// The new number is the largest existing one plus one, padded to two digits: 01, 02 and 10 give
// 11, gaps being left unfilled, and 99 grows to 100. Leading digits are enough for a name to
// count, so 7b.log gives 08, while names without them, or not ending in .log, are ignored and
// numbering starts at 01.
TEST(LoggerStorage, BackupTakesTheNumberAfterTheLargest) {
  struct Case {
    std::vector<std::string> existing;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "01.log"},          {{"01.log", "02.log", "10.log"}, "11.log"},
      {{"99.log"}, "100.log"}, {{"notes.txt", "abc.log", ".log", "3.log.bak"}, "01.log"},
      {{"7b.log"}, "08.log"},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory, or the backups of one case would raise the number expected
    // in the next.
    TempDir dir;
    fs::create_directories(dir / "old_logs");
    for (const std::string& name : c.existing) WriteFile(dir.path() / "old_logs" / name, "old");
    WriteFile(dir / "corvane.log", "previous run\n");

    const logging::LoggerStorage storage(dir.path(), "corvane");
    EXPECT_EQ(storage.backup(), dir.path() / "old_logs" / c.expected);
    EXPECT_EQ(ReadFile(dir.path() / "old_logs" / c.expected), "previous run\n");
    EXPECT_FALSE(fs::exists(dir / "corvane.log"));
  }
}

TEST(LoggerStorage, MissingBackupDirectoryIsCreated) {
  TempDir dir;
  WriteFile(dir / "corvane.log", "x");
  const logging::LoggerStorage storage(dir.path(), "corvane");
  EXPECT_EQ(storage.newLoggerFile(), dir / "corvane.log");
  EXPECT_EQ(ReadFile(dir.path() / "old_logs" / "01.log"), "x");
}

// Runs the body with the current directory set to `dir`, restoring it afterwards.
template <typename Body>
void InDirectory(const fs::path& dir, Body body) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  body();
  fs::current_path(previous);
}

TEST(LogGit, OutsideAGitTreeTheVersionFileIsEmpty) {
  TempDir dir;
  testing::internal::CaptureStdout();
  InDirectory(dir.path(), [&] {
    logging::Logger logger(true);
    logger.addLogFile(dir / "run.log", LogLevel::trace);
    logging::logGit(logger, dir / "version.txt");
  });
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(dir / "version.txt"));
  EXPECT_EQ(ReadFile(dir / "version.txt"), "");
  EXPECT_TRUE(console.empty()) << console;
  // regex_match must cover the whole file, so the heading has to be the only line, with no diff or
  // error text after it.
  EXPECT_TRUE(
      std::regex_match(ReadFile(dir / "run.log"), std::regex(R"([^\n]*  TRACE: Git diff:\n)")));
}

TEST(LogGit, RecordsCommitAndDiffOfTheCurrentDirectory) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  fs::create_directories(repo);
  // The identity is passed on the command line because git refuses to commit without one and the
  // machine may have none configured.
  const std::string git = "git -C '" + repo.string() + "' -c user.name=t -c user.email=t@t ";
  // The line "a" is committed and "b" is appended afterwards without a commit, so the diff must
  // contain "+b".
  ASSERT_EQ(
      std::system((git + "init -q && echo a > '" + repo.string() + "/f' && " + git + "add f && " +
                   git + "commit -qm init && echo b >> '" + repo.string() + "/f'")
                      .c_str()),
      0);
  // A name with characters a shell would act on must reach no shell.
  const fs::path version = dir / "v $(touch pwned); x.txt";
  testing::internal::CaptureStdout();
  InDirectory(repo, [&] {
    logging::Logger logger(true);
    logger.addLogFile(dir / "run.log", LogLevel::trace);
    logging::logGit(logger, version);
  });
  const std::string console = testing::internal::GetCapturedStdout();
  const std::string recorded = ReadFile(version);
  // The version file starts with the 40 hex digits of the commit, and the diff follows on the very
  // next line.
  ASSERT_TRUE(std::regex_search(recorded, std::regex(R"(^[0-9a-f]{40}\ndiff --git)"))) << recorded;
  EXPECT_NE(recorded.find("+b"), std::string::npos);
  const std::string commit = recorded.substr(0, 40);
  EXPECT_NE(console.find("INFO: " + commit + "\n"), std::string::npos) << console;
  const std::string log = ReadFile(dir / "run.log");
  EXPECT_NE(log.find("TRACE: Git diff:\n\ndiff --git"), std::string::npos) << log;
  // A shell acting on the name would run touch in its current directory, which is the repository
  // during the call; the parent directory is checked as well.
  EXPECT_FALSE(fs::exists(repo / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

}  // namespace
