/*
 * Formats a time and memory prefix and routes stream text by a current level. A line starter sets
 * that level and decides whether anything takes it; the characters that follow pass through
 * xsputn, which drops them, stores them or writes them to the console and files. That state
 * belongs to the logger, not to the line, so it holds until the next starter or Replay changes it.
 */
#include "common/logging.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string_view>

#include "common/string_utils.hpp"

namespace logging {

std::string formatTimeSpace(uint64_t elapsed_seconds, uint64_t peak_kb) {
  // A thousand kilobytes count as one Mb and the fraction is dropped. Above 500 the unit changes:
  // 1234567 becomes 1234, then 12 tenths, shown as 1.2Gb.
  auto mem = static_cast<uint64_t>(static_cast<double>(peak_kb) * 0.001);
  double shown = static_cast<double>(mem);
  const char* unit = "Mb";
  if (mem > 500) {
    // Tenths of a gigabyte, truncated rather than rounded.
    shown = static_cast<double>(mem / 100) * 0.1;
    unit = "Gb";
  }
  std::ostringstream text;
  text << itos(elapsed_seconds / 3600, 2) << ":" << itos(elapsed_seconds / 60 % 60, 2) << ":"
       << itos(elapsed_seconds % 60, 2) << " " << shown << unit << " ";
  return text.str();
}

TimeSpace::TimeSpace() {
  clock_gettime(CLOCK_MONOTONIC, &start);
}

std::string TimeSpace::get() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond difference may be negative; the seconds make up for it: from 1.9 to 3.1 it is
  // -0.8 + 2 = 1.2.
  const double elapsed = static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9 +
                         static_cast<double>(now.tv_sec - start.tv_sec);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return formatTimeSpace(static_cast<uint64_t>(elapsed), static_cast<uint64_t>(usage.ru_maxrss));
}

// Text written before the first line starter counts as trace, so it skips the console.
Logger::Logger(bool _add_cout)
    : std::ostream(this), empty_logger(nullptr), curlevel(LogLevel::trace), add_cout(_add_cout) {}

Logger::~Logger() {
  for (LogStream& stream : oss) stream.os->close();
}

void Logger::addLogFile(const std::filesystem::path& fn, LogLevel level) {
  oss.push_back({std::make_unique<std::ofstream>(fn, std::ios::out | std::ios::trunc), level});
}

std::unique_ptr<Logger> Logger::Capturing(const Logger& clock) {
  auto logger = std::make_unique<Logger>(false);
  logger->time = clock.time;
  logger->capturing = true;
  // The depth is copied once, so a log file added to the clock's logger later does not widen what
  // this capture keeps.
  logger->taken_depth = clock.deepestTaken();
  return logger;
}

void Logger::Replay(const Logger& source) {
  flush();
  for (const CapturedText& piece : source.captured) {
    curlevel = piece.level;
    // Judged anew for each piece against this logger's own destinations; a mute left over from an
    // earlier debug line would otherwise swallow the replayed text.
    muted = static_cast<int>(curlevel) > deepestTaken();
    write(piece.text.data(), static_cast<std::streamsize>(piece.text.size()));
  }
  flush();
}

int Logger::deepestTaken() const {
  if (capturing) return taken_depth;
  // With -1 even stage, level 0, compares as deeper and is muted.
  int deepest = add_cout ? static_cast<int>(LogLevel::info) : -1;
  for (const LogStream& stream : oss) deepest = std::max(deepest, static_cast<int>(stream.level));
  return deepest;
}

Logger& Logger::startLine(LogLevel level, const char* tag) {
  curlevel = level;
  // Debug lines, the most numerous, usually go nowhere; the clock and the resource usage of
  // their prefix are read only where they are kept.
  muted = static_cast<int>(level) > deepestTaken();
  if (muted) return *this;
  // Opened before the prefix is written, so that xsputn finds a piece of the right level and
  // appends to it.
  if (capturing) captured.push_back({level, std::string()});
  *this << time.get() << tag;
  return *this;
}

Logger& Logger::stage() {
  return startLine(LogLevel::stage, " STAGE: ");
}
Logger& Logger::info() {
  return startLine(LogLevel::info, " INFO: ");
}
Logger& Logger::trace() {
  return startLine(LogLevel::trace, " TRACE: ");
}
Logger& Logger::debug() {
  return startLine(LogLevel::debug, " DEBUG: ");
}

bool Logger::reachesConsole() const {
  return add_cout && curlevel <= LogLevel::info;
}

void Logger::forceFlush() {
  if (reachesConsole()) std::cout.flush();
  for (LogStream& stream : oss) {
    if (stream.level >= curlevel) stream.os->flush();
  }
}

int Logger::overflow(int c) {
  if (c == std::streambuf::traits_type::eof()) return 0;
  const char ch = std::streambuf::traits_type::to_char_type(c);
  xsputn(&ch, 1);
  // Zero differs from eof, so the stream takes the character as written.
  return 0;
}

std::streamsize Logger::xsputn(const char* text, std::streamsize count) {
  // Muted text is reported as fully written, since a smaller count would set the stream's error
  // state.
  if (muted || count <= 0) return count;
  const std::string_view piece(text, static_cast<size_t>(count));
  if (capturing) {
    if (captured.empty() || captured.back().level != curlevel) captured.push_back({curlevel, {}});
    captured.back().text += piece;
    return count;
  }
  if (reachesConsole()) std::cout.write(text, count);
  for (LogStream& stream : oss) {
    if (stream.level >= curlevel) stream.os->write(text, count);
  }
  if (piece.find('\n') != std::string_view::npos) forceFlush();
  return count;
}

}  // namespace logging
