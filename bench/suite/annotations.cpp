/*
 * Converts annotations of a sequence pair to and from tab-separated text and picks out position
 * ranges by kind. Writing and parsing share one table of kind names, so every kind in the table
 * reads back as itself. The header that the writer puts first starts with '#', which the parser
 * skips as a comment. Parsing stops at the first bad line and describes it in the result's problem
 * text instead of throwing.
 */
#include "bench/suite/annotations.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace bench {

namespace {

constexpr std::array<std::pair<AnnotationKind, std::string_view>, 4> kKindNames = {{
    {AnnotationKind::kTandemDuplication, "tandem_duplication"},
    {AnnotationKind::kCopyDeletion, "copy_deletion"},
    {AnnotationKind::kUnrelated, "unrelated"},
    {AnnotationKind::kNovelInsertion, "novel_insertion"},
}};

std::optional<AnnotationKind> KindByName(std::string_view name) {
  for (const auto& [kind, kind_name] : kKindNames) {
    if (kind_name == name) return kind;
  }
  return std::nullopt;
}

// Accepts plain digits only, so a sign, a space or an empty field gives nullopt.
std::optional<int64_t> ParsePosition(std::string_view text) {
  constexpr int64_t kLargest = int64_t{1} << 40;
  // The limit 2^40 = 1,099,511,627,776 has 13 digits. Refusing longer text first keeps the sum
  // below far from int64_t overflow, at the price of also refusing longer zero-padded numbers.
  if (text.empty() || text.size() > 13) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    // isdigit is undefined for negative values, which a plain char can hold, hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kLargest) return std::nullopt;
  return value;
}

// Empty fields are kept: "a\t\tb" gives three fields and a trailing tab adds an empty last one, so
// the caller's field count is exact. The views point into the caller's text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool Skipped(std::string_view line) {
  const bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
  // The blank test must come first, because front() on an empty line is undefined. rfind with
  // position 0 is a prefix test.
  return blank || line.front() == '#' || line.rfind("track", 0) == 0 ||
         line.rfind("browser", 0) == 0;
}

}  // namespace

std::string_view KindName(AnnotationKind kind) {
  for (const auto& [known, name] : kKindNames) {
    if (known == kind) return name;
  }
  // Reached only for a value outside the table; KindByName does not accept "?" back.
  return "?";
}

std::string_view SideName(Side side) {
  return side == Side::kFirst ? "first" : "second";
}

std::string FormatAnnotations(const Annotations& annotations) {
  std::string text = "#sequence\tstart\tend\tkind\n";
  for (const Annotation& a : annotations) {
    text += SideName(a.side);
    text += '\t' + std::to_string(a.start) + '\t' + std::to_string(a.end) + '\t';
    text += KindName(a.kind);
    text += '\n';
  }
  return text;
}

ParsedAnnotations ParseAnnotations(std::string_view text) {
  ParsedAnnotations parsed;
  size_t line_start = 0;
  // The number advances on skipped lines too, so the line given in a problem matches the input.
  for (int64_t number = 1; line_start < text.size(); ++number) {
    // Without a final newline find returns npos, which min turns into the text size; line_start
    // then passes the end and the loop stops.
    const size_t line_end = std::min(text.find('\n', line_start), text.size());
    std::string_view line = text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    // A carriage return left in place would stick to the last field and make its kind unknown.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Skipped(line)) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    const std::vector<std::string_view> fields = SplitTabs(line);
    if (fields.size() != 4) {
      parsed.problem =
          where + "expected 4 tab-separated fields, found " + std::to_string(fields.size());
      return parsed;
    }
    Annotation annotation;
    if (fields[0] == "first") {
      annotation.side = Side::kFirst;
    } else if (fields[0] == "second") {
      annotation.side = Side::kSecond;
    } else {
      parsed.problem =
          where + "sequence '" + std::string(fields[0]) + "' is neither first nor second";
      return parsed;
    }
    const std::optional<int64_t> start = ParsePosition(fields[1]);
    const std::optional<int64_t> end = ParsePosition(fields[2]);
    // The order of the tests ensures that both values exist before they are compared. An empty
    // range with start equal to end is accepted.
    if (!start || !end || *end < *start) {
      parsed.problem =
          where + "bad range '" + std::string(fields[1]) + "'..'" + std::string(fields[2]) + "'";
      return parsed;
    }
    const std::optional<AnnotationKind> kind = KindByName(fields[3]);
    if (!kind) {
      parsed.problem = where + "unknown kind '" + std::string(fields[3]) + "'";
      return parsed;
    }
    annotation.start = *start;
    annotation.end = *end;
    annotation.kind = *kind;
    parsed.annotations.push_back(annotation);
  }
  return parsed;
}

// Ranges keep the order of the annotations within each side and are neither sorted nor merged. An
// empty list of kinds selects nothing.
PositionRanges RangesOfKinds(const Annotations& annotations,
                             const std::vector<AnnotationKind>& kinds) {
  PositionRanges ranges;
  for (const Annotation& a : annotations) {
    if (std::find(kinds.begin(), kinds.end(), a.kind) == kinds.end()) continue;
    (a.side == Side::kFirst ? ranges.first : ranges.second).push_back({a.start, a.end});
  }
  return ranges;
}

}  // namespace bench
