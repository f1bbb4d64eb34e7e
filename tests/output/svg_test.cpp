// The dot plot: its window choice, a bounded path for a 10 Mb alignment that still runs
// corner to corner, names escaped, the figure of an alignment without aligned pairs, and
// (when rsvg-convert is installed) that each figure renders.
#include "output/svg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cigar_text.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using corvane::AlignmentStats;
using corvane::Cigar;
using corvane::CigarMode;
using corvane::SequenceInfo;
using test_support::ParseCigar;

TEST(FigureWindowTest, KeepsTheReportWindowUnlessItGivesTooManyOrTooFewWindows) {
  struct Case {
    int64_t first_length;
    int64_t report_window;
    int64_t expected;
  };
  const Case cases[] = {
      {150000, 5000, 5000},         // 30 windows: too few, but 3000 rounds up to 5000 again
      {1000000, 5000, 5000},        // 200 windows
      {3000000, 5000, 5000},        // 600 windows
      {3000001, 5000, 10000},       // 601 windows: 5000.002 rounds up to 10000
      {10000000, 5000, 20000},      // 16667 rounds up to 20000
      {1000000000, 5000, 2000000},  // 1666667 rounds up to 2000000
      {1000, 5000, 20},             // 1000 / 50 windows
      {1100, 5000, 50},             // 22 rounds up to 50
      {100000, 4500, 2000},         // a finer round window than the report's
      {30, 5000, 5000},             // too short for 50 windows
      {0, 5000, 5000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvane::FigureWindow(c.first_length, c.report_window), c.expected)
        << c.first_length << " " << c.report_window;
  }
}

// A random first sequence of `length`, an alignment of it with runs of every kind (a long
// indel about every `long_every` times 6 kb) and the second sequence that alignment implies.
struct SimulatedPair {
  std::string first;
  std::string second;
  Cigar cigar;
};

SimulatedPair Simulate(int64_t length, uint32_t seed, uint32_t long_every) {
  std::mt19937 rng(seed);
  SimulatedPair pair;
  pair.first.resize(length);
  for (char& c : pair.first) c = "ACGT"[rng() % 4];
  int64_t position = 0;
  auto match = [&](int64_t n) {
    n = std::min(n, length - position);
    pair.second.append(pair.first, position, n);
    pair.cigar.extend(n, CigarMode::M);
    position += n;
  };
  match(1000);
  while (position < length - 5000) {
    switch (rng() % 12) {
      case 0: {
        const int64_t n = 1 + rng() % 8;
        pair.cigar.extend(n, CigarMode::D);
        position += n;
        break;
      }
      case 1: {
        const int64_t n = 1 + rng() % 8;
        for (int64_t i = 0; i < n; ++i) pair.second += "ACGT"[rng() % 4];
        pair.cigar.extend(n, CigarMode::I);
        break;
      }
      case 2:
        if (rng() % long_every == 0) {
          // A long indel.
          const int64_t n = std::min<int64_t>(100 + rng() % 3000, position);
          if (rng() % 2 == 0) {
            pair.cigar.extend(n, CigarMode::D);
            position += n;
          } else {
            pair.second.append(pair.first, position - n, n);  // a tandem copy
            pair.cigar.extend(n, CigarMode::I);
          }
        }
        break;
      default: {
        const char base = pair.first[position];
        pair.second += base == 'A' ? 'C' : 'A';
        pair.cigar.extend(1, CigarMode::X);
        ++position;
      }
    }
    match(50 + rng() % 1000);
  }
  match(length - position);
  return pair;
}

// The x,y points of every polyline, in order.
std::vector<std::string> PathPoints(const std::string& svg) {
  std::vector<std::string> points;
  const std::regex polyline(R"re(<polyline [^>]*points="([^"]*)")re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), polyline);
       it != std::sregex_iterator(); ++it) {
    std::istringstream in((*it)[1].str());
    for (std::string point; in >> point;) points.push_back(point);
  }
  return points;
}

// The path of the aligned part from its first to its last point, in pixels: the plot's
// corners are (100, 770) at the start of both sequences and (780, 90) at their ends.
TEST(AlignmentSvgTest, ATenMegabasePathStaysSmallAndRunsCornerToCorner) {
  struct Case {
    const char* name;
    uint32_t long_every;
    size_t min_long_indels;
  };
  for (const Case& c : {Case{"SomeLongIndels", 10, 100}, Case{"ThousandsOfLongIndels", 1, 1000}}) {
    const SimulatedPair pair = Simulate(10000000, 3, c.long_every);
    const AlignmentStats stats =
        corvane::ComputeAlignmentStats(pair.cigar, pair.first, pair.second, {});
    ASSERT_GT(stats.long_indels.size(), c.min_long_indels) << c.name;
    const int64_t second_length = static_cast<int64_t>(pair.second.size());
    for (const bool reverse : {false, true}) {
      const std::string svg =
          corvane::AlignmentSvg(stats, {"first", 10000000, 0, 10000000, false},
                                {"second", second_length, 0, second_length, reverse});
      EXPECT_LT(svg.size(), 400000u) << c.name;
      const std::vector<std::string> points = PathPoints(svg);
      EXPECT_GT(points.size(), 500u) << c.name;
      EXPECT_LT(points.size(), 3000u) << c.name;
      ASSERT_FALSE(points.empty());
      // A reversed second sequence runs from the top of its axis to the bottom.
      EXPECT_EQ(points.front(), reverse ? "100.0,90.0" : "100.0,770.0") << c.name;
      EXPECT_EQ(points.back(), reverse ? "780.0,770.0" : "780.0,90.0") << c.name;
      EXPECT_NE(svg.find("per 20 kb window"), std::string::npos);
      EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
    }
  }
}

TEST(AlignmentSvgTest, UnalignedEndsKeepThePathOffTheCorners) {
  // 100 first-only bases, then 800 matches, then 100 second-only bases.
  const std::string core(800, 'A');
  const std::string first = std::string(100, 'C') + core;
  const std::string second = core + std::string(100, 'G');
  const AlignmentStats stats =
      corvane::ComputeAlignmentStats(ParseCigar("100D800M100I"), first, second, {});
  const std::vector<std::string> points = PathPoints(
      corvane::AlignmentSvg(stats, {"a", 900, 0, 900, false}, {"b", 900, 0, 900, false}));
  ASSERT_FALSE(points.empty());
  // x from 100 / 900 of the axis, y up to 800 / 900 of it.
  EXPECT_EQ(points.front(), "175.6,770.0");
  EXPECT_EQ(points.back(), "780.0,165.6");
}

TEST(AlignmentSvgTest, NamesAreEscapedAndAnEmptyAlignmentSaysSo) {
  const AlignmentStats stats =
      corvane::ComputeAlignmentStats(ParseCigar("4D3I"), "ACGT", "GGG", {});
  const std::string svg =
      corvane::AlignmentSvg(stats, {"a&b", 4, 0, 4, false}, {"<c>\"", 3, 0, 3, false});
  EXPECT_NE(svg.find("&lt;c&gt;&quot; against a&amp;b"), std::string::npos) << svg;
  const std::string unprintable =
      corvane::AlignmentSvg(stats, {"x\x01y", 4, 0, 4, false}, {"\xce\xb1z", 3, 0, 3, false});
  EXPECT_NE(unprintable.find("??z against x?y"), std::string::npos) << unprintable;
  EXPECT_EQ(svg.find("a&b"), std::string::npos);
  EXPECT_NE(svg.find("No part of the two sequences aligned"), std::string::npos);
  EXPECT_EQ(svg.find("<polyline"), std::string::npos);
}

// rsvg-convert from the directories of PATH; empty when it is not installed.
std::filesystem::path RsvgConvert() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / "rsvg-convert";
    if (!dir.empty() && std::filesystem::exists(candidate)) return candidate;
  }
  return {};
}

TEST(AlignmentSvgTest, EveryKindOfFigureRenders) {
  const std::filesystem::path rsvg = RsvgConvert();
  if (rsvg.empty()) GTEST_SKIP() << "rsvg-convert is not installed (Debian librsvg2-bin)";
  struct Case {
    const char* name;
    const char* cigar;
    std::string first;
    std::string second;
    bool reverse;
  };
  const Case cases[] = {
      {"NothingAligned", "4D3I", "ACGT", "GGG", false},
      {"OneBase", "1M", "A", "A", false},
      {"Reversed", "2I3M1M1X2D4M3I2M1D", "ACGTATTGTTTAGC", "GGACGTCGTTTTTTAG", true},
      {"LongIndels", "10M60D10M60I10M", std::string(90, 'A'), std::string(90, 'A'), false},
  };
  // Names with every character XML treats specially, a control character and a byte that
  // is no UTF-8.
  const std::string first_name = "a&b\x01'";
  const std::string second_name = "<c>\"\xff";
  test_support::TempDir dir;
  for (const Case& c : cases) {
    const AlignmentStats stats =
        corvane::ComputeAlignmentStats(ParseCigar(c.cigar), c.first, c.second, {});
    const int64_t first_length = static_cast<int64_t>(c.first.size());
    const int64_t second_length = static_cast<int64_t>(c.second.size());
    test_support::WriteFile(
        dir / "figure.svg",
        corvane::AlignmentSvg(stats, {first_name, first_length, 0, first_length, false},
                              {second_name, second_length, 0, second_length, c.reverse}));
    const test_support::ProcessResult r = test_support::RunProcess(
        rsvg, {"--output", (dir / "figure.png").string(), (dir / "figure.svg").string()});
    EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.stderr_text;
    EXPECT_EQ(test_support::ReadFile(dir / "figure.png").substr(1, 3), "PNG") << c.name;
  }
}

}  // namespace
