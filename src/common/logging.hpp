// The run log: a stream that copies every character to the console and to log files
// chosen by the current level, each report line prefixed with elapsed time and peak
// memory.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace logging {

enum class LogLevel : int { stage = 0, info = 1, trace = 2, debug = 3 };

/// The prefix text for `elapsed_seconds` and a peak resident set of `peak_kb` kilobytes,
/// e.g. "00:01:05 37Mb " (always ends with one blank).
std::string formatTimeSpace(uint64_t elapsed_seconds, uint64_t peak_kb);

/// Elapsed time since construction (monotonic clock) and peak memory of the process.
class TimeSpace {
 public:
  TimeSpace();
  /// formatTimeSpace of the time since construction and the current peak resident set.
  std::string get() const;

 private:
  timespec start;
};

/// An output stream: stage/info text goes to the console and every log file, trace text
/// to log files of level trace or debug, debug text to debug log files only. Each line
/// end flushes the destinations it reached.
class Logger : public std::streambuf, public std::ostream {
 public:
  /// `_add_cout` false keeps the console silent; the log files get their text either way.
  explicit Logger(bool _add_cout);
  /// A logger that writes nowhere but keeps every line, level and prefix included, for
  /// Replay into `clock`; its time prefixes count from `clock`'s start. Lines of a level
  /// that none of `clock`'s destinations takes are not kept.
  static std::unique_ptr<Logger> Capturing(const Logger& clock);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger() override;

  /// Appends a log file (created or truncated) receiving text up to `level`.
  void addLogFile(const std::filesystem::path& fn, LogLevel level);

  /// Each sets the level for all following text and writes the time prefix and tag.
  Logger& stage();
  Logger& info();
  Logger& trace();
  Logger& debug();

  void forceFlush();

  /// Writes the lines `captured` kept (see Capturing), in order, to this logger's
  /// destinations by their levels, as if they had been written here.
  void Replay(const Logger& captured);

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  struct LogStream {
    std::unique_ptr<std::ofstream> os;
    LogLevel level;
  };

  struct CapturedText {
    LogLevel level;
    std::string text;
  };

  Logger& startLine(LogLevel level, const char* tag);
  bool reachesConsole() const;
  // The deepest level a destination takes, -1 when none takes any.
  int deepestTaken() const;

  std::vector<LogStream> oss;
  TimeSpace time;
  std::unique_ptr<Logger> empty_logger;
  LogLevel curlevel;
  bool add_cout;
  bool capturing = false;
  // Set while the current level reaches no destination: its text, prefix included, is
  // neither formatted nor kept.
  bool muted = false;
  int taken_depth = -1;  // for a capture, that of the logger it is replayed into
  std::vector<CapturedText> captured;
};

}  // namespace logging
