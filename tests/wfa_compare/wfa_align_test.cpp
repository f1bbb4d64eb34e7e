// wfa_compare's library in-process: the attribute set it aligns with, aligning and its result
// reporting. The programs themselves are tested in tests/cli/wfa_compare_cli_test.cpp.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/cigar_check.hpp"
#include "support/temp_dir.hpp"
#include "wfa_compare/aligner.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::CigarProblem;
using test_support::ReadFile;
using test_support::TempDir;
using wfa_compare::aligner_attributes;
using wfa_compare::write_alignment;

// What one of the library's display functions writes.
std::string LibraryText(const std::function<void(std::FILE*)>& print) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  print(stream);
  // open_memstream guarantees the buffer pointer and the size only after a flush or a close, so
  // the stream is closed before either is read.
  std::fclose(stream);
  std::string text(buffer, size);
  // The buffer is allocated with malloc and belongs to the caller. It is freed here, once the
  // string has its own copy.
  std::free(buffer);
  return text;
}

// ---------------------------------------------------------------------------------------
// Attributes. The program changes only what differs from the library's defaults, so these
// checks are what keeps another library version from changing the alignment unnoticed.

TEST(WfaCompareAttributes, EveryStatedValueHoldsInEachBuild) {
  // The value handed in should show up in one place only, the single-piece gap extension. Every
  // other expectation in the body is the same constant for all three runs.
  for (const int affine_gap_extension : {50, 2, 10}) {
    SCOPED_TRACE("single-piece gap extension " + std::to_string(affine_gap_extension));
    wavefront_aligner_attr_t attributes = aligner_attributes(affine_gap_extension);

    EXPECT_EQ(attributes.distance_metric, gap_affine_2p);
    // The number is checked besides the name, so a library that renumbers its metrics fails here
    // even though the line above still passes.
    EXPECT_EQ(static_cast<int>(attributes.distance_metric), 4);
    // A gap of n characters costs the cheaper of 6 + 2n and 12 + n. The two pieces meet at n = 6,
    // where both give 18; a gap of 10 costs 22 by the second piece instead of 26 by the first.
    const affine2p_penalties_t& two_piece = attributes.affine2p_penalties;
    EXPECT_EQ(two_piece.match, 0);
    EXPECT_EQ(two_piece.mismatch, 4);
    EXPECT_EQ(two_piece.gap_opening1, 6);
    EXPECT_EQ(two_piece.gap_extension1, 2);
    EXPECT_EQ(two_piece.gap_opening2, 12);
    EXPECT_EQ(two_piece.gap_extension2, 1);
    const affine_penalties_t& one_piece = attributes.affine_penalties;
    EXPECT_EQ(one_piece.match, 0);
    EXPECT_EQ(one_piece.mismatch, 4);
    EXPECT_EQ(one_piece.gap_opening, 6);
    EXPECT_EQ(one_piece.gap_extension, affine_gap_extension);

    EXPECT_EQ(attributes.memory_mode, wavefront_memory_med);
    EXPECT_EQ(attributes.alignment_scope, compute_alignment);
    EXPECT_EQ(attributes.alignment_form.span, alignment_end2end);
    EXPECT_EQ(attributes.alignment_form.pattern_begin_free, 0);
    EXPECT_EQ(attributes.alignment_form.pattern_end_free, 0);
    EXPECT_EQ(attributes.alignment_form.text_begin_free, 0);
    EXPECT_EQ(attributes.alignment_form.text_end_free, 0);

    const wavefront_heuristic_t& heuristic = attributes.heuristic;
    EXPECT_EQ(heuristic.strategy, wf_heuristic_wfadaptive);
    EXPECT_EQ(heuristic.min_wavefront_length, 10);
    EXPECT_EQ(heuristic.max_distance_threshold, 50);
    EXPECT_EQ(heuristic.steps_between_cutoffs, 1);
    // The printed form gives the strategy and then the three numbers checked above, in the same
    // order: minimum wavefront length, distance threshold, steps between cutoffs.
    EXPECT_EQ(
        LibraryText([&](std::FILE* out) { wavefront_heuristic_print(out, &attributes.heuristic); }),
        "(wfadapt,10,50,1)");

    EXPECT_EQ(attributes.match_funct, nullptr);
    EXPECT_EQ(attributes.mm_allocator, nullptr);
    EXPECT_FALSE(attributes.plot.enabled);
    // This library version still calls its step limit the maximum alignment score.
    EXPECT_EQ(attributes.system.max_alignment_score, INT_MAX);
    EXPECT_EQ(attributes.system.max_memory_abort, UINT64_MAX);
    EXPECT_EQ(attributes.system.max_num_threads, 1);
  }
}

// Reads the settings back from the constructed aligner instead of the attribute struct, so it also
// covers what wavefront_aligner_new does with them. The penalties print as mismatch, then opening
// and extension of the first piece, then of the second.
TEST(WfaCompareAttributes, AlignerBuiltFromThemUsesTheTwoPiecePenalties) {
  wavefront_aligner_attr_t attributes = aligner_attributes(50);
  wavefront_aligner_t* aligner = wavefront_aligner_new(&attributes);
  // ASSERT leaves the test at once, which keeps the lines below from dereferencing a null aligner.
  // The EXPECT checks carry on after a failure, so the delete at the end is still reached.
  ASSERT_NE(aligner, nullptr);
  EXPECT_EQ(
      LibraryText([&](std::FILE* out) { wavefront_penalties_print(out, &aligner->penalties); }),
      "(GapAffine2p,4,6,2,12,1)");
  EXPECT_EQ(
      LibraryText([&](std::FILE* out) { wavefront_heuristic_print(out, &aligner->heuristic); }),
      "(wfadapt,10,50,1)");
  EXPECT_EQ(aligner->memory_mode, wavefront_memory_med);
  EXPECT_EQ(aligner->system.max_num_threads, 1);
  wavefront_aligner_delete(aligner);
}

// ---------------------------------------------------------------------------------------
// Reporting the result of wavefront_align, including failures that leave an empty CIGAR.

struct ReportCase {
  const char* name;
  const char* first;
  const char* second;
  int max_alignment_score;  // 0: the program's own (unlimited)
  bool drop_cigar;          // the aligner hands back no CIGAR object
  int expected_status;      // of wavefront_align
  int expected_exit;
  const char* expected_file;
  const char* expected_stdout;
  // Unlike the other texts this is a std::string, because one case builds its message at run time
  // from wavefront_align_strerror.
  std::string expected_stderr;
};

TEST(WfaCompareReport, ExitStatusMessagesAndFileFollowTheAlignmentStatus) {
  const std::string failed = "CIGAR is NULL, alignment may have failed.\n";
  // In the first case ACGT matches, the A after it has no partner and CGTAC matches: 4M1D5M
  // consumes 4 + 1 + 5 = 10 characters of the first sequence and 4 + 5 = 9 of the second. In the
  // score limit case ten mismatches would cost 10 * 4 = 40, far beyond the limit of 1. The last
  // case pairs a successful status with a missing CIGAR, so no status line follows the failure
  // message.
  const ReportCase cases[] = {
      {"aligned", "ACGTACGTAC", "ACGTCGTAC", 0, false, WF_STATUS_SUCCESSFUL, 0, "4M1D5M",
       "CIGAR written to file: out.txt\n", ""},
      {"two empty sequences", "", "", 0, false, WF_STATUS_SUCCESSFUL, 0, "", "",
       "CIGAR is empty.\n"},
      {"score limit reached", "AAAAAAAAAA", "TTTTTTTTTT", 1, false, WF_STATUS_MAX_SCORE_REACHED, 1,
       "", "",
       failed + "WFA2-lib status -2: " + wavefront_align_strerror(WF_STATUS_MAX_SCORE_REACHED) +
           "\n"},
      {"no CIGAR object", "ACGT", "ACGT", 0, true, WF_STATUS_SUCCESSFUL, 1, "", "", failed},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own aligner, since a lowered score limit would otherwise carry over into
    // the next one.
    wavefront_aligner_attr_t attributes = aligner_attributes(2);
    wavefront_aligner_t* aligner = wavefront_aligner_new(&attributes);
    ASSERT_NE(aligner, nullptr);
    if (c.max_alignment_score > 0)
      wavefront_aligner_set_max_alignment_score(aligner, c.max_alignment_score);
    const int status = wavefront_align(aligner, c.first, static_cast<int>(std::strlen(c.first)),
                                       c.second, static_cast<int>(std::strlen(c.second)));
    EXPECT_EQ(status, c.expected_status);
    // The pointer is kept so that it can be put back before the aligner is deleted; otherwise the
    // dropped CIGAR would be lost to the aligner's cleanup.
    cigar_t* const cigar = aligner->cigar;
    if (c.drop_cigar) aligner->cigar = nullptr;

    TempDir dir;
    const fs::path output_path = dir / "out.txt";
    std::FILE* output = std::fopen(output_path.c_str(), "w");
    ASSERT_NE(output, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The name passed here is only the label for messages. The bytes go to the stream opened in
    // the temporary directory, so the expected text does not depend on that directory's path.
    const int exit_status = write_alignment(aligner, status, output, "out.txt");
    // Both captures end before the checks below, so that failure messages reach the real output
    // and not the captured text.
    const std::string stdout_text = testing::internal::GetCapturedStdout();
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    // Closing writes out whatever is still buffered, which must happen before the file is read
    // back.
    std::fclose(output);
    aligner->cigar = cigar;
    wavefront_aligner_delete(aligner);

    EXPECT_EQ(exit_status, c.expected_exit);
    EXPECT_EQ(stdout_text, c.expected_stdout);
    EXPECT_EQ(stderr_text, c.expected_stderr);
    EXPECT_EQ(ReadFile(output_path), c.expected_file);
  }
}

struct AlignAndWriteCase {
  const char* name;
  const char* first;
  const char* second;
  const char* expected_file;
  const char* expected_stdout;
  const char* expected_stderr;
};

// The gap extension handed in is the one setting in which the three programs differ; the
// 2-piece metric never consults it, so each of them aligns and reports alike.
TEST(WfaCompareAlignAndWrite, AlignsFirstAgainstSecondAndReportsAlikeForEveryGapExtension) {
  const std::string progress = "Starting alignment...\nAlignment completed.\n";
  const std::string written = progress + "CIGAR written to file: out.txt\n";
  // The cases hold bare pointers into `progress` and `written`, so both strings must stay
  // unchanged and outlive the array. The second case swaps the sequences of the first, which turns
  // 4M1D5M into 4M1I5M.
  const AlignAndWriteCase cases[] = {
      {"a character only in the first is D", "ACGTACGTAC", "ACGTCGTAC", "4M1D5M", written.c_str(),
       ""},
      {"a character only in the second is I", "ACGTCGTAC", "ACGTACGTAC", "4M1I5M", written.c_str(),
       ""},
      {"two empty sequences", "", "", "", progress.c_str(), "CIGAR is empty.\n"},
  };
  for (const int affine_gap_extension : {50, 2, 10}) {
    for (const AlignAndWriteCase& c : cases) {
      SCOPED_TRACE(std::to_string(affine_gap_extension) + ": " + c.name);
      TempDir dir;
      const fs::path output_path = dir / "out.txt";
      std::FILE* output = std::fopen(output_path.c_str(), "w");
      ASSERT_NE(output, nullptr);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const int exit_status =
          wfa_compare::align_and_write(c.first, c.second, affine_gap_extension, output, "out.txt");
      const std::string stdout_text = testing::internal::GetCapturedStdout();
      const std::string stderr_text = testing::internal::GetCapturedStderr();
      std::fclose(output);

      // Zero is expected for the two empty sequences as well: they count as a success although the
      // file stays empty.
      EXPECT_EQ(exit_status, 0);
      EXPECT_EQ(stdout_text, c.expected_stdout);
      EXPECT_EQ(stderr_text, c.expected_stderr);
      const std::string cigar = ReadFile(output_path);
      EXPECT_EQ(cigar, c.expected_file);
      EXPECT_EQ(CigarProblem(cigar, c.first, c.second), "");
    }
  }
}

}  // namespace
