// Peak memory of suffix structures plus rare-segment finder on a pair where no class is
// ever admissible: 1 Mb of a tandem array of one 50 bp unit against 0.5 Mb of the same
// array, max_count 50, so every width up to 100 is tried (4,950 classes). Exits with 1
// when the peak resident set reaches 300 MB.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "anchors/min_interval.hpp"
#include "bench/micro/bench_sequences.hpp"
#include "common/logging.hpp"
#include "index/suffix_array.hpp"
#include "output/class_reports.hpp"

namespace {

constexpr double kTargetMb = 300;

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in kilobytes
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::string unit = bench::RandomDna(50, 50);
  std::string first;
  while (first.size() < 1'000'000) first += unit;
  const std::string second = first.substr(0, 500'000);
  const std::string text = first + "$" + second + "#";

  std::string outdir_pattern =
      (std::filesystem::temp_directory_path() / "corvane_finder_memory_XXXXXX").string();
  if (mkdtemp(outdir_pattern.data()) == nullptr) {
    std::cerr << "cannot create a temporary directory\n";
    return 2;
  }
  const std::filesystem::path outdir = outdir_pattern;

  logging::Logger logger(true);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<uint32_t> suf_arr = suffix_array::BuildSuffixArray(text);
  const std::vector<uint32_t> lcp = suffix_array::BuildLcpArray(text, suf_arr);
  const double index_seconds = SecondsSince(start);
  const double index_peak = PeakRssMb();

  // With the per-class reports written, as the program does for the primary task, so that
  // the disk bound on the reports of never-filled classes shows.
  const auto finder_start = std::chrono::steady_clock::now();
  const corvane::MinIntervalFinder finder(50, false);
  std::vector<corvane::MinIntervalFinder::MinRarePrefix> records;
  const corvane::MinIntervalCollections cols =
      finder.Find(suf_arr, lcp, static_cast<int>(first.size()), &records);
  corvane::WriteClassReports(records, outdir / "min_interval_finder" / "min_rare_prefixes", logger);
  const double finder_seconds = SecondsSince(finder_start);
  size_t segments = 0;
  for (const corvane::MinIntervalCollection& col : cols) segments += col.size();
  std::filesystem::remove_all(outdir);

  const double peak = PeakRssMb();
  const double unmended_gb = static_cast<double>(cols.size()) * text.size() * 8 / 1e9;
  std::cout << "text " << text.size() << " (first " << first.size() << ", second " << second.size()
            << "), max_count 50\n"
            << "suffix array + LCP: " << index_seconds << " s, peak RSS " << index_peak << " MB\n"
            << "finder: " << finder_seconds << " s, " << cols.size() << " classes, " << segments
            << " segments\n"
            << "peak RSS of the process: " << peak << " MB (target below " << kTargetMb
            << " MB; one record of n entries per class would need " << unmended_gb << " GB)\n";
  if (peak >= kTargetMb) {
    std::cout << "FAILED: peak memory above the target\n";
    return 1;
  }
  return 0;
}
