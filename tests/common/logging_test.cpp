/*
 * Checks the text a Logger sends to stdout and to its log files, and the time and memory stamp in
 * front of it. A level call such as info() stamps the start of a message and selects its
 * destinations: of the three levels used here the console shows INFO only, a trace file adds
 * TRACE, and a debug file adds DEBUG as well. A capturing logger holds its lines back until
 * another logger replays them.
 */
#include "common/logging.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using logging::LogLevel;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

namespace {

// Hours are not wrapped at 24, and digits are cut, not rounded: 1999000 kB gives 1.9Gb and 999 kB
// gives 0Mb. The unit changes between 500999, shown as 500Mb, and 501000, shown as 0.5Gb.
TEST(FormatTimeSpace, ElapsedTimeAndTruncatedMemory) {
  struct Case {
    uint64_t seconds, peak_kb;
    const char* expected;
  };
  const Case cases[] = {
      {65, 37000, "00:01:05 37Mb "},
      {3 * 3600 + 2 * 60 + 1, 1234567, "03:02:01 1.2Gb "},
      {100 * 3600, 80000, "100:00:00 80Mb "},
      {59, 500999, "00:00:59 500Mb "},
      {3600, 501000, "01:00:00 0.5Gb "},
      {0, 1999000, "00:00:00 1.9Gb "},
      {0, 999, "00:00:00 0Mb "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logging::formatTimeSpace(c.seconds, c.peak_kb), c.expected);
  }
}

TEST(Logger, PrefixTagsAndTwoBlanksBeforeTheTag) {
  logging::Logger logger(true);
  testing::internal::CaptureStdout();
  logger.info() << "hello" << std::endl;
  const std::string out = testing::internal::GetCapturedStdout();
  // The stamp ends in one blank and the tag begins with another. Time and memory vary from run to
  // run, so only their shape is matched.
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\d\d:\d\d:\d\d \d+(\.\d)?[MG]b  INFO: hello\n)")))
      << out;
}

TEST(Logger, LevelsRouteTextBetweenConsoleAndLogFiles) {
  TempDir dir;
  testing::internal::CaptureStdout();
  {
    logging::Logger logger(true);
    logger.addLogFile(dir / "trace.log", LogLevel::trace);
    logger.addLogFile(dir / "debug.log", LogLevel::debug);
    // Without a level call the text gets no stamp; it goes to both log files but not to the
    // console.
    logger << "before any level\n";
    // One level call stamps once, so I2 starts a line without a tag of its own.
    logger.info() << "I1\nI2\n";
    logger.trace() << "T\n";
    logger.debug() << "D\n";
    logger.info() << "I3\n";
  }
  const std::string console = testing::internal::GetCapturedStdout();
  const std::string trace_log = ReadFile(dir / "trace.log");
  const std::string debug_log = ReadFile(dir / "debug.log");

  EXPECT_EQ(console.find("before"), std::string::npos);
  EXPECT_NE(console.find("INFO: I1\nI2\n"), std::string::npos) << console;
  EXPECT_NE(console.find("INFO: I3\n"), std::string::npos);
  EXPECT_EQ(console.find("TRACE"), std::string::npos);
  EXPECT_EQ(console.find("DEBUG"), std::string::npos);

  for (const std::string& log : {trace_log, debug_log}) {
    EXPECT_EQ(log.rfind("before any level\n", 0), 0u) << log;
    EXPECT_NE(log.find("INFO: I1\nI2\n"), std::string::npos);
    EXPECT_NE(log.find("TRACE: T\n"), std::string::npos);
  }
  EXPECT_EQ(trace_log.find("DEBUG"), std::string::npos);
  EXPECT_NE(debug_log.find("DEBUG: D\n"), std::string::npos);
}

TEST(Logger, WithoutLogFileOnlyConsoleLevelsAreVisible) {
  logging::Logger logger(true);
  testing::internal::CaptureStdout();
  logger << "unprefixed\n";
  logger.trace() << "t\n";
  logger.debug() << "d\n";
  logger.info() << "i\n";
  const std::string console = testing::internal::GetCapturedStdout();
  // regex_match must cover the whole capture and [^\n]* cannot cross a line end, so console output
  // from any of the other three writes fails the test.
  EXPECT_TRUE(std::regex_match(console, std::regex(R"([^\n]*  INFO: i\n)"))) << console;
}

TEST(Logger, WithoutConsoleOnlyTheLogFilesReceiveText) {
  TempDir dir;
  testing::internal::CaptureStdout();
  {
    logging::Logger logger(false);
    logger.addLogFile(dir / "run.log", LogLevel::trace);
    logger.info() << "quiet\n";
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(ReadFile(dir / "run.log").find("INFO: quiet\n"), std::string::npos);
}

TEST(Logger, LinesAreInTheFileAtTheirLineEnd) {
  TempDir dir;
  logging::Logger logger(true);
  logger.addLogFile(dir / "run.log", LogLevel::trace);
  logger.trace() << "first line\n";
  // The logger is still open: the line must already be on disk.
  EXPECT_NE(ReadFile(dir / "run.log").find("TRACE: first line\n"), std::string::npos);
}

TEST(Logger, ACaptureReplaysItsLinesByLevelAsIfWrittenDirectly) {
  TempDir dir;
  testing::internal::CaptureStdout();
  {
    logging::Logger logger(true);
    logger.addLogFile(dir / "trace.log", LogLevel::trace);
    logger.addLogFile(dir / "debug.log", LogLevel::debug);
    logger.info() << "before\n";
    // The captured lines land in the destinations at the moment of the replay, so they follow
    // "between" although they were written before it. Among themselves they keep their order, and
    // each destination still filters them by level.
    std::unique_ptr<logging::Logger> capture = logging::Logger::Capturing(logger);
    capture->info() << "shown " << 1 << "\n";
    capture->trace() << "traced\n";
    capture->debug() << "debugged\n";
    // Nothing reaches the destinations until the capture is replayed.
    EXPECT_EQ(ReadFile(dir / "debug.log").find("shown"), std::string::npos);
    logger.info() << "between\n";
    logger.Replay(*capture);
    logger.info() << "after\n";
  }
  const std::string console = testing::internal::GetCapturedStdout();
  // The stamp varies between runs, so it is removed before comparing. The pattern takes one of the
  // two blanks before the tag, which is why each expected line begins with the other.
  const std::regex prefix(R"(\d\d:\d\d:\d\d [0-9.]+[MG]b )");
  const auto bare = [&prefix](const std::string& text) {
    return std::regex_replace(text, prefix, "");
  };
  EXPECT_EQ(bare(console), " INFO: before\n INFO: between\n INFO: shown 1\n INFO: after\n");
  EXPECT_EQ(bare(ReadFile(dir / "trace.log")),
            " INFO: before\n INFO: between\n INFO: shown 1\n TRACE: traced\n INFO: after\n");
  EXPECT_EQ(bare(ReadFile(dir / "debug.log")),
            " INFO: before\n INFO: between\n INFO: shown 1\n TRACE: traced\n DEBUG: debugged\n"
            " INFO: after\n");
}

}  // namespace
