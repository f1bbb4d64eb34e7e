// Annotated ranges of a simulated pair, as BED text: where a duplicated copy makes two
// partners equally true, where copies were deleted, and what is unrelated between the
// two sequences. The simulator writes them; the scorer reads them to leave ambiguous
// pairs out and to count what an aligner claims in unrelated sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

enum class Side { kFirst, kSecond };

enum class AnnotationKind {
  // First side: copies that were duplicated in the second; second side: their images and
  // the duplicates, either of which is a true partner of the first-side copies.
  kTandemDuplication,
  kCopyDeletion,    // first side only: whole copies the second lacks
  kUnrelated,       // no base here has a true partner on the other side
  kNovelInsertion,  // random sequence inserted into one side only
};

struct Annotation {
  Side side = Side::kFirst;
  int64_t start = 0;  // 0-based, half-open, as in BED
  int64_t end = 0;
  AnnotationKind kind = AnnotationKind::kUnrelated;

  bool operator==(const Annotation& other) const {
    return side == other.side && start == other.start && end == other.end && kind == other.kind;
  }
};

using Annotations = std::vector<Annotation>;

/// The BED name of a kind ("tandem_duplication", "copy_deletion", "unrelated",
/// "novel_insertion") and the record name of a side ("first", "second").
std::string_view KindName(AnnotationKind kind);
std::string_view SideName(Side side);

/// BED text: a comment line, then one "<side>\t<start>\t<end>\t<kind>" line per annotation.
std::string FormatAnnotations(const Annotations& annotations);

struct ParsedAnnotations {
  Annotations annotations;
  std::string problem;  // empty when the text is well formed
};

/// Parses BED text of four columns as FormatAnnotations writes it; blank lines and lines
/// starting with '#', "track" or "browser" are skipped. Reports the first bad line.
ParsedAnnotations ParseAnnotations(std::string_view text);

/// A half-open range of positions of one sequence.
struct Range {
  int64_t start = 0;
  int64_t end = 0;
};

/// Positions of the first and of the second sequence, in any order, possibly overlapping.
struct PositionRanges {
  std::vector<Range> first;
  std::vector<Range> second;
};

/// The ranges of the annotations of the given kinds, by side.
PositionRanges RangesOfKinds(const Annotations& annotations,
                             const std::vector<AnnotationKind>& kinds);

}  // namespace bench
