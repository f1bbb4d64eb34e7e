// The counts the reports share: merged runs and the aligned part, counts and identities
// with their exact printing, windows along the first sequence, long indels, and record
// coordinates.
#include "output/alignment_stats.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/cigar_text.hpp"

namespace {

using corvane::AlignedRuns;
using corvane::AlignmentCounts;
using corvane::AlignmentRun;
using corvane::CigarMode;
using corvane::ComputeAlignmentStats;
using corvane::IdentityWindows;
using corvane::LongIndel;
using corvane::MergedRuns;
using corvane::Ratio;
using corvane::SequenceInfo;
using corvane::WindowCounts;
using test_support::ParseCigar;

// The runs as text with their start positions, e.g. "4M@0,2".
std::string RunsText(const std::vector<AlignmentRun>& runs) {
  std::string text;
  for (const AlignmentRun& run : runs) {
    text += std::to_string(run.length) + corvane::cigar_mode2str(run.mode) + "@" +
            std::to_string(run.first_begin) + "," + std::to_string(run.second_begin) + " ";
  }
  return text;
}

TEST(AlignedRunsTest, MergesAdjacentRunsOfOneLetterAndDropsTheIndelsAtBothEnds) {
  struct Case {
    const char* cigar;
    const char* merged;
    const char* aligned;
  };
  const Case cases[] = {
      {"2I3M1M1X2D4M3I2M1D", "2I@0,0 4M@0,2 1X@4,6 2D@5,7 4M@7,7 3I@11,11 2M@11,14 1D@13,16 ",
       "4M@0,2 1X@4,6 2D@5,7 4M@7,7 3I@11,11 2M@11,14 "},
      // Indels of both kinds at each end, and merged indels inside.
      {"1D2I5X1I1I3M4D1D", "1D@0,0 2I@1,0 5X@1,2 2I@6,7 3M@6,9 5D@9,12 ", "5X@1,2 2I@6,7 3M@6,9 "},
      {"7M", "7M@0,0 ", "7M@0,0 "},
      // Nothing aligned: no aligned part at all.
      {"5D3I", "5D@0,0 3I@5,0 ", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const corvane::Cigar cigar = ParseCigar(c.cigar);
    EXPECT_EQ(RunsText(MergedRuns(cigar)), c.merged) << c.cigar;
    EXPECT_EQ(RunsText(AlignedRuns(cigar)), c.aligned) << c.cigar;
  }
}

TEST(AlignmentCountsTest, CountsBasesAndRunsOfTheAlignedPart) {
  const AlignmentCounts counts = corvane::CountRuns(AlignedRuns(ParseCigar("2I3M1M1X2D4M3I2M1D")));
  EXPECT_EQ(counts.matches, 10);
  EXPECT_EQ(counts.mismatches, 1);
  EXPECT_EQ(counts.inserted_bases, 3);
  EXPECT_EQ(counts.insertion_runs, 1);
  EXPECT_EQ(counts.deleted_bases, 2);
  EXPECT_EQ(counts.deletion_runs, 1);
  EXPECT_EQ(counts.Columns(), 16);
  EXPECT_EQ(counts.GapRuns(), 2);
  EXPECT_EQ(counts.Edits(), 6);
  const corvane::AlignedSpan span = corvane::SpanOf(AlignedRuns(ParseCigar("2I3M1M1X2D4M3I2M1D")));
  EXPECT_EQ(span.first_begin, 0);
  EXPECT_EQ(span.first_end, 13);
  EXPECT_EQ(span.second_begin, 2);
  EXPECT_EQ(span.second_end, 16);
}

TEST(IdentityTest, TheThreeIdentitiesShareMatchesAndDifferInTheirDenominators) {
  const AlignmentCounts counts = corvane::CountRuns(AlignedRuns(ParseCigar("4M1X2D4M3I2M")));
  const Ratio blast = corvane::BlastIdentity(counts);
  const Ratio compressed = corvane::GapCompressedIdentity(counts);
  const Ratio excluded = corvane::GapExcludedIdentity(counts);
  EXPECT_EQ(blast.numerator, 10);
  EXPECT_EQ(blast.denominator, 16);
  EXPECT_EQ(compressed.denominator, 13);
  EXPECT_EQ(excluded.denominator, 11);
  EXPECT_FALSE(corvane::GapExcludedIdentity(AlignmentCounts{}).Defined());
}

TEST(FormatRatioTest, PrintsRoundedDownSoThatOnlyAPerfectRatioReadsOne) {
  struct Case {
    Ratio ratio;
    int decimals;
    const char* fraction;
    const char* percent;
  };
  const Case cases[] = {
      {{2, 3}, 6, "0.666666", "66.666666%"},
      {{10, 13}, 6, "0.769230", "76.923076%"},
      {{999999, 1000000}, 3, "0.999", "99.999%"},
      // 9999999 of ten million would round up to 1 with three decimals.
      {{9999999, 10000000}, 3, "0.999", "99.999%"},
      {{1, 1}, 3, "1.000", "100.000%"},
      {{0, 7}, 2, "0.00", "0.00%"},
      {{1, 3}, 0, "0", "33%"},
      {{0, 0}, 6, "NA", "undefined"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvane::FormatRatio(c.ratio, c.decimals), c.fraction)
        << c.ratio.numerator << "/" << c.ratio.denominator;
    EXPECT_EQ(corvane::FormatPercent(c.ratio, c.decimals), c.percent)
        << c.ratio.numerator << "/" << c.ratio.denominator;
  }
  // The largest counts the program sees print exactly too.
  EXPECT_EQ(corvane::FormatRatio({4294967294, 4294967295}, 8), "0.99999999");
  EXPECT_EQ(corvane::FormatPercent({4294967294, 4294967295}, 6), "99.999999%");
}

// A window as "begin-end:matches/columns,gap runs".
std::string WindowsText(const std::vector<WindowCounts>& windows) {
  std::string text;
  for (const WindowCounts& w : windows) {
    text += std::to_string(w.begin) + "-" + std::to_string(w.end) + ":" +
            std::to_string(w.counts.matches) + "/" + std::to_string(w.counts.Columns()) + "," +
            std::to_string(w.counts.GapRuns()) + " ";
  }
  return text;
}

TEST(IdentityWindowsTest, AttributesColumnsByFirstSequencePosition) {
  struct Case {
    const char* name;
    const char* cigar;
    bool aligned_part;  // AlignedRuns, or every merged run
    int64_t first_length;
    int64_t window;
    const char* expected;
  };
  const Case cases[] = {
      // The insertion at 11 lies in [8, 12); the trailing deletion at 13 is not aligned.
      {"HandExample", "2I3M1M1X2D4M3I2M1D", true, 14, 4,
       "0-4:4/4,0 4-8:1/4,1 8-12:4/7,1 12-14:1/1,0 "},
      // The deletion at 5-6 crosses the boundary at 6: one gap run on each side.
      {"GapAcrossABoundary", "2I3M1M1X2D4M3I2M1D", true, 14, 6,
       "0-6:4/6,1 6-12:5/9,2 12-14:1/1,0 "},
      {"OneWindow", "2I3M1M1X2D4M3I2M1D", true, 14, 100, "0-14:10/16,2 "},
      // An insertion at 6 goes to the window starting there, not to the one ending there.
      {"InsertionOnABoundary", "6M2I6M", true, 12, 6, "0-6:6/6,0 6-12:6/8,1 "},
      // An insertion after the last base goes to the last window.
      {"InsertionAtTheEnd", "4M2I", false, 4, 2, "0-2:2/2,0 2-4:2/4,1 "},
      // Windows holding no column of the aligned part are left out.
      {"UnalignedStart", "4D2M", true, 6, 2, "4-6:2/2,0 "},
      {"WindowsOfOneBase", "2M1D1M", true, 4, 1, "0-1:1/1,0 1-2:1/1,0 2-3:0/1,1 3-4:1/1,0 "},
  };
  for (const Case& c : cases) {
    const corvane::Cigar cigar = ParseCigar(c.cigar);
    const std::vector<AlignmentRun> runs = c.aligned_part ? AlignedRuns(cigar) : MergedRuns(cigar);
    EXPECT_EQ(WindowsText(IdentityWindows(runs, c.first_length, c.window)), c.expected) << c.name;
  }
}

TEST(IdentityWindowsTest, WindowCountsAddUpToTheWholeAlignment) {
  // A cigar of every kind of run over a few windows; each column lands in one window.
  const corvane::Cigar cigar = ParseCigar("3M2X5D1M4I1M1X7D2M3I6M1X2D1M");
  const std::vector<AlignmentRun> runs = AlignedRuns(cigar);
  const AlignmentCounts whole = corvane::CountRuns(runs);
  for (const int64_t window : {1, 2, 3, 5, 7, 100}) {
    AlignmentCounts sum;
    for (const WindowCounts& w : IdentityWindows(runs, cigar.TargetLength(), window)) {
      sum.matches += w.counts.matches;
      sum.mismatches += w.counts.mismatches;
      sum.inserted_bases += w.counts.inserted_bases;
      sum.deleted_bases += w.counts.deleted_bases;
      EXPECT_LE(w.end - w.begin, window);
      EXPECT_EQ(w.begin % window, 0);
    }
    EXPECT_EQ(sum.matches, whole.matches) << window;
    EXPECT_EQ(sum.mismatches, whole.mismatches) << window;
    EXPECT_EQ(sum.inserted_bases, whole.inserted_bases) << window;
    EXPECT_EQ(sum.deleted_bases, whole.deleted_bases) << window;
  }
}

TEST(LongIndelsTest, ListsIndelRunsOfTheMinimumLengthWithTheirNearCopies) {
  // first  ACGT A TT GTTT AG C ; second GG ACGT C GTTT TTT AG: the inserted TTT repeats
  // the three bases before it, the deleted TT does not repeat its neighbours.
  const std::string first = "ACGTATTGTTTAGC";
  const std::string second = "GGACGTCGTTTTTTAG";
  const corvane::Cigar cigar = ParseCigar("2I3M1M1X2D4M3I2M1D");
  const std::vector<AlignmentRun> runs = AlignedRuns(cigar);

  const std::vector<LongIndel> indels = corvane::LongIndels(runs, first, second, 2);
  ASSERT_EQ(indels.size(), 2u);
  EXPECT_EQ(indels[0].mode, CigarMode::D);
  EXPECT_EQ(indels[0].length, 2);
  EXPECT_EQ(indels[0].first_begin, 5);
  EXPECT_EQ(indels[0].second_begin, 7);
  EXPECT_FALSE(indels[0].NearCopy());
  EXPECT_EQ(indels[1].mode, CigarMode::I);
  EXPECT_EQ(indels[1].length, 3);
  EXPECT_EQ(indels[1].first_begin, 11);
  EXPECT_EQ(indels[1].second_begin, 11);
  ASSERT_TRUE(indels[1].NearCopy());
  EXPECT_EQ(corvane::FormatRatio(indels[1].CopyIdentity(), 4), "1.0000");

  EXPECT_EQ(corvane::LongIndels(runs, first, second, 3).size(), 1u);
  EXPECT_TRUE(corvane::LongIndels(runs, first, second, 4).empty());
  // The leading 2I and trailing 1D are no indels of the aligned part.
  const corvane::AlignmentStats stats =
      ComputeAlignmentStats(cigar, first, second, corvane::ReportOptions{1, 5});
  EXPECT_EQ(stats.long_indels.size(), 2u);
  EXPECT_EQ(stats.NearCopyIndels(), 1);
}

TEST(RecordIntervalTest, AddsTheRegionStartAndMirrorsAReversedSequence) {
  SequenceInfo forward{"chrB", 50, 5, 16, false};
  SequenceInfo reverse{"chrB", 50, 5, 16, true};
  EXPECT_EQ(corvane::RecordInterval(forward, 2, 16), std::make_pair(int64_t{7}, int64_t{21}));
  EXPECT_EQ(corvane::RecordInterval(reverse, 2, 16), std::make_pair(int64_t{5}, int64_t{19}));
  EXPECT_EQ(corvane::RecordInterval(reverse, 0, 0), std::make_pair(int64_t{21}, int64_t{21}));
  EXPECT_EQ(corvane::RecordInterval(reverse, 16, 16), std::make_pair(int64_t{5}, int64_t{5}));
}

}  // namespace
