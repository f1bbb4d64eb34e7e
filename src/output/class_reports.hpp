// The per-class reports of the primary task: one "FstFreq<f>_SndFreq<s>.tsv" per frequency
// class tried, each row a position of the joined text and its shortest rare prefix there.
// Files are complete or absent; classes that received nothing may be left out (see below).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "anchors/min_interval.hpp"
#include "common/logging.hpp"

namespace corvane {

/// Size in bytes of the report of a class without any entry over a text of `n` positions.
uint64_t UnfilledReportBytes(int64_t n);

/// Bound on the bytes of the reports of classes that received nothing; past it they are
/// left out, since every row would only repeat 2147483647.
constexpr uint64_t kUnfilledReportLimit = uint64_t{1} << 30;

/// Creates `dir` with its parents unless it exists; a file in the way, or any other failure,
/// is a UserError naming the directory.
void EnsureReportDir(const std::filesystem::path& dir);

/// Writes one report per record into `outpath` (created when missing); the records that
/// received nothing are left out when their files would together exceed
/// kUnfilledReportLimit bytes (logged at info level), and an earlier run's file of theirs is
/// removed. The rows are formatted on `threads` threads; the files are the same for any
/// number. Throws UserError for a directory it cannot create or a file it cannot write or
/// remove.
void WriteClassReports(const std::vector<MinIntervalFinder::MinRarePrefix>& records,
                       const std::filesystem::path& outpath, logging::Logger& logger,
                       int threads = 1);

}  // namespace corvane
