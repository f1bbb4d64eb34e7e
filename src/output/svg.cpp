#include "output/svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "common/verify.hpp"
#include "output/near_copy.hpp"

namespace corvane {

namespace {

// The page, in pixels: the dot plot at the top left, the colour legend right of it, the
// indel rug and the identity track below it on the same x axis.
constexpr double kWidth = 1040;
constexpr double kLeft = 100;
constexpr double kTop = 90;
constexpr double kPlot = 680;
constexpr double kPlotBottom = kTop + kPlot;
constexpr double kRugTop = kPlotBottom + 72;
constexpr double kRugRow = 10;
constexpr double kTrackTop = kRugTop + 2 * kRugRow + 6;
constexpr double kTrackHeight = 150;
constexpr double kTrackBottom = kTrackTop + kTrackHeight;
constexpr double kHeight = kTrackBottom + 64;
constexpr double kLegendLeft = kLeft + kPlot + 44;
constexpr double kLegendTop = kTop + 30;
constexpr double kLegendHeight = 260;

constexpr const char* kDeletionColour = "#c62828";
constexpr const char* kInsertionColour = "#1565c0";
constexpr const char* kAxisColour = "#333333";
constexpr const char* kGridColour = "#e4e4e4";
constexpr const char* kUnalignedColour = "#b0b0b0";

// Levels the identity colours are drawn in; segments of one level share a polyline. The
// level after the last one stands for windows without a single aligned pair of bases.
constexpr int kColourLevels = 64;
constexpr int kUnalignedLevel = kColourLevels;

// Above this many long indels, rings on the path would hide it; the rug still shows them.
constexpr size_t kMaxPathMarks = 100;

// The share of windows whose identity may lie below the colour scale (drawn in its lowest
// colour), so that a few outliers do not flatten the colours of all others.
constexpr double kClippedWindows = 0.01;

struct Rgb {
  double r, g, b;
};

// A perceptually even scale from dark violet (identity 1) to orange (the scale's low end),
// stopping short of the lightest colours, which a white page would swallow.
constexpr Rgb kPalette[] = {{13, 8, 135},   {65, 4, 157},   {106, 0, 168},
                            {143, 13, 164}, {177, 42, 144}, {204, 71, 120},
                            {225, 100, 98}, {242, 132, 75}, {252, 166, 54}};
constexpr int kPaletteSize = sizeof(kPalette) / sizeof(kPalette[0]);

std::string Hex(const Rgb& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(colour.r)),
                static_cast<int>(std::lround(colour.g)), static_cast<int>(std::lround(colour.b)));
  return text;
}

// The palette at t in [0, 1], linearly between its stops.
std::string PaletteColour(double t) {
  const double position = std::clamp(t, 0.0, 1.0) * (kPaletteSize - 1);
  const int low = std::min(static_cast<int>(position), kPaletteSize - 2);
  const double f = position - low;
  const Rgb& a = kPalette[low];
  const Rgb& b = kPalette[low + 1];
  return Hex({a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f});
}

std::string Number(double value, int decimals = 1) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// `text` as XML character data. A record name may hold any byte; control characters and
// bytes outside ASCII, which could make the document invalid, are shown as '?'.
std::string EscapeXml(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      escaped += '?';
      continue;
    }
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// 1, 2 or 5 times a power of ten: the smallest such value not below `value` (> 0).
double RoundAbove(double value) {
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    // The tolerance keeps a value that is already round from moving to the next one.
    if (factor * power >= value * (1 - 1e-9)) return factor * power;
  }
  return 10 * power;
}

// Record coordinates [begin, end] mapped onto pixels [from, to] (to may lie below from).
struct Axis {
  double begin;
  double end;
  double from;
  double to;
  double operator()(double value) const {
    return from + (value - begin) / (end - begin) * (to - from);
  }
};

// How positions are labelled: a unit and the number of decimals its ticks need.
struct Ticks {
  const char* unit;
  double unit_bases;
  double step;
  int decimals;
};

Ticks TicksFor(double span) {
  Ticks ticks{"bp", 1, RoundAbove(span / 6), 0};
  if (span >= 1e6) {
    ticks.unit = "Mb";
    ticks.unit_bases = 1e6;
  } else if (span >= 1e4) {
    ticks.unit = "kb";
    ticks.unit_bases = 1e3;
  }
  const double step_in_units = ticks.step / ticks.unit_bases;
  ticks.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step_in_units) - 1e-9)));
  return ticks;
}

// The tick positions of [begin, end] at `step`.
std::vector<double> TickPositions(double begin, double end, double step) {
  std::vector<double> positions;
  const double slack = step * 1e-9;
  for (int64_t k = static_cast<int64_t>(std::ceil((begin - slack) / step)); k * step <= end + slack;
       ++k) {
    positions.push_back(static_cast<double>(k) * step);
  }
  return positions;
}

// The range of identities the colours and the track span: from a round value at or below
// the lowest window identity, outliers aside, up to 1.
struct IdentityScale {
  double low;
  double step;
  // Some window lies below `low`.
  bool clipped;

  explicit IdentityScale(std::vector<double> identities) {
    std::sort(identities.begin(), identities.end());
    const double lowest = identities.empty()
                              ? 1
                              : identities[static_cast<size_t>(
                                    kClippedWindows * static_cast<double>(identities.size()))];
    step = RoundAbove(std::max(1 - lowest, 0.001) / 4);
    low = std::max(0.0, std::floor(lowest / step + 1e-9) * step);
    if (low >= 1) low = 1 - step;
    clipped = !identities.empty() && identities.front() < low;
  }
  // 0 at identity 1, 1 at the low end.
  double Position(double identity) const {
    return std::clamp((1 - identity) / (1 - low), 0.0, 1.0);
  }
  int Level(double identity) const {
    return static_cast<int>(std::lround(Position(identity) * (kColourLevels - 1)));
  }
};

std::string LevelColour(int level) {
  if (level == kUnalignedLevel) return kUnalignedColour;
  return PaletteColour(static_cast<double>(level) / (kColourLevels - 1));
}

// Whether a window holds an aligned pair of bases, so that its identity says something
// about divergence rather than only that an indel covers it.
bool HasPairs(const WindowCounts& window) {
  return window.counts.matches + window.counts.mismatches > 0;
}

std::string PercentLabel(double identity, double step) {
  const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step * 100) - 1e-9)));
  return Number(identity * 100, decimals) + "%";
}

std::string LengthLabel(int64_t length) {
  if (length >= 1000000 && length % 1000000 == 0) return std::to_string(length / 1000000) + " Mb";
  if (length >= 1000 && length % 1000 == 0) return std::to_string(length / 1000) + " kb";
  return std::to_string(length) + " bp";
}

// A point of the drawn path in the sequences as aligned, and the identity level of the
// segment that ends there.
struct PathPoint {
  int64_t first;
  int64_t second;
  int level;
};

// The path through the start, every window boundary, both ends of every indel of at least
// `min_indel` bases and the end. With `min_indel` at least a pixel's worth of bases, the
// indels drawn cover at most a pixel each, so the points stay a few per window and per
// pixel whatever the length of the sequences. Each segment takes the level of the window
// it lies in.
std::vector<PathPoint> PathPoints(const std::vector<AlignmentRun>& runs,
                                  const std::vector<int>& window_levels, int64_t window,
                                  int64_t first_length, int64_t min_indel) {
  std::vector<PathPoint> points;
  if (runs.empty()) return points;
  auto level_at = [&](int64_t first_position) {
    const int64_t index = std::min(first_position, first_length - 1) / window;
    VERIFY(index < static_cast<int64_t>(window_levels.size()) && window_levels[index] >= 0);
    return window_levels[index];
  };
  auto add = [&](int64_t first, int64_t second, int level) {
    const PathPoint& last = points.back();
    if (last.first == first && last.second == second) return;
    points.push_back({first, second, level});
  };
  points.push_back({runs.front().first_begin, runs.front().second_begin, 0});
  for (size_t r = 0; r < runs.size(); ++r) {
    const AlignmentRun& run = runs[r];
    const bool last_run = r + 1 == runs.size();
    const bool long_next = !last_run && runs[r + 1].length >= min_indel &&
                           (runs[r + 1].mode == CigarMode::I || runs[r + 1].mode == CigarMode::D);
    if (run.mode == CigarMode::I) {
      // A short insertion shows as the small step of the next point drawn.
      if (run.length >= min_indel || long_next) {
        add(run.first_begin, run.second_begin + run.length, level_at(run.first_begin));
      }
      continue;
    }
    const bool diagonal = run.mode != CigarMode::D;
    const int64_t end = run.first_begin + run.length;
    for (int64_t boundary = (run.first_begin / window + 1) * window; boundary < end;
         boundary += window) {
      const int64_t offset = boundary - run.first_begin;
      add(boundary, run.second_begin + (diagonal ? offset : 0), level_at(boundary - 1));
    }
    if (last_run || long_next || end % window == 0 || (!diagonal && run.length >= min_indel)) {
      add(end, run.second_begin + (diagonal ? run.length : 0), level_at(end - 1));
    }
  }
  return points;
}

class Figure {
 public:
  Figure(const AlignmentStats& stats, const SequenceInfo& first, const SequenceInfo& second)
      : stats(stats),
        first(first),
        second(second),
        window(FigureWindow(first.region_length, stats.options.window)),
        windows(IdentityWindows(stats.runs, first.region_length, window)),
        scale(WindowIdentities()),
        x{static_cast<double>(first.region_start),
          static_cast<double>(first.region_start + std::max<int64_t>(1, first.region_length)),
          kLeft, kLeft + kPlot},
        y{static_cast<double>(second.region_start),
          static_cast<double>(second.region_start + std::max<int64_t>(1, second.region_length)),
          kPlotBottom, kTop},
        x_ticks(TicksFor(x.end - x.begin)),
        y_ticks(TicksFor(y.end - y.begin)) {}

  std::string Draw() {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << kHeight << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
        << "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"13\" fill=\"" << kAxisColour
        << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    Title();
    DotPlotAxes();
    Path();
    PathMarks();
    Rug();
    Track();
    Legend();
    out << "</svg>\n";
    return out.str();
  }

 private:
  // The identities the colour scale is fitted to: those of windows with aligned pairs.
  std::vector<double> WindowIdentities() const {
    std::vector<double> identities;
    for (const WindowCounts& w : windows) {
      if (HasPairs(w)) identities.push_back(GapCompressedIdentity(w.counts).Value());
    }
    return identities;
  }

  int WindowLevel(const WindowCounts& w) const {
    return HasPairs(w) ? scale.Level(GapCompressedIdentity(w.counts).Value()) : kUnalignedLevel;
  }

  // An aligned-orientation position of the second sequence as a record coordinate.
  double SecondRecord(int64_t position) const {
    return static_cast<double>(RecordInterval(second, position, position).first);
  }
  double FirstRecord(int64_t position) const {
    return static_cast<double>(first.region_start + position);
  }

  void Text(double left, double top, const std::string& text, const std::string& attributes = "") {
    out << "<text x=\"" << Number(left) << "\" y=\"" << Number(top) << "\" " << attributes << ">"
        << text << "</text>\n";
  }

  void Line(double x1, double y1, double x2, double y2, const char* colour) {
    out << "<line x1=\"" << Number(x1) << "\" y1=\"" << Number(y1) << "\" x2=\"" << Number(x2)
        << "\" y2=\"" << Number(y2) << "\" stroke=\"" << colour << "\"/>\n";
  }

  void Frame(double left, double top, double width, double height) {
    out << "<rect x=\"" << Number(left) << "\" y=\"" << Number(top) << "\" width=\""
        << Number(width) << "\" height=\"" << Number(height) << "\" fill=\"none\" stroke=\""
        << kAxisColour << "\"/>\n";
  }

  void RotatedText(double left, double middle, const std::string& text) {
    Text(left, middle, text,
         "text-anchor=\"middle\" transform=\"rotate(-90 " + Number(left) + ' ' + Number(middle) +
             ")\"");
  }

  void Title() {
    Text(kLeft, 34, EscapeXml(second.name) + " against " + EscapeXml(first.name),
         "font-size=\"20\" font-weight=\"bold\" fill=\"#111111\"");
    if (stats.runs.empty()) {
      Text(kLeft, 58, "nothing aligned", "font-size=\"14\"");
      return;
    }
    const AlignmentCounts& counts = stats.counts;
    Text(kLeft, 58,
         "identity " + FormatPercent(BlastIdentity(counts), 2) + " BLAST, " +
             FormatPercent(GapCompressedIdentity(counts), 2) + " gap-compressed, " +
             FormatPercent(GapExcludedIdentity(counts), 2) + " gap-excluded",
         "font-size=\"14\"");
    Text(kLeft, 76,
         "indels of at least " + std::to_string(stats.options.min_indel) +
             " bp: " + std::to_string(stats.long_indels.size()) +
             ", near copies of the adjacent sequence (copy-number changes): " +
             std::to_string(stats.NearCopyIndels()),
         "font-size=\"14\"");
  }

  void VerticalGrid(double top, double bottom) {
    for (const double tick : TickPositions(x.begin, x.end, x_ticks.step)) {
      Line(x(tick), top, x(tick), bottom, kGridColour);
    }
  }

  void XAxis(double axis_y) {
    for (const double tick : TickPositions(x.begin, x.end, x_ticks.step)) {
      Line(x(tick), axis_y, x(tick), axis_y + 5, kAxisColour);
      Text(x(tick), axis_y + 19, Number(tick / x_ticks.unit_bases, x_ticks.decimals),
           "text-anchor=\"middle\"");
    }
    Text(kLeft + kPlot / 2, axis_y + 40,
         "position in " + EscapeXml(first.name) + " (" + x_ticks.unit + ")",
         "text-anchor=\"middle\"");
  }

  void DotPlotAxes() {
    VerticalGrid(kTop, kPlotBottom);
    for (const double tick : TickPositions(y.begin, y.end, y_ticks.step)) {
      Line(kLeft, y(tick), kLeft + kPlot, y(tick), kGridColour);
      Line(kLeft - 5, y(tick), kLeft, y(tick), kAxisColour);
      Text(kLeft - 8, y(tick) + 4, Number(tick / y_ticks.unit_bases, y_ticks.decimals),
           "text-anchor=\"end\"");
    }
    Frame(kLeft, kTop, kPlot, kPlot);
    XAxis(kPlotBottom);
    RotatedText(kLeft - 66, kTop + kPlot / 2,
                "position in " + EscapeXml(second.name) +
                    (second.reverse ? ", reverse complement" : "") + " (" + y_ticks.unit + ")");
    if (stats.runs.empty()) {
      Text(kLeft + kPlot / 2, kTop + kPlot / 2, "No part of the two sequences aligned",
           "text-anchor=\"middle\" font-size=\"16\"");
    }
  }

  std::vector<int> WindowLevels() const {
    std::vector<int> levels((first.region_length + window - 1) / window, -1);
    for (const WindowCounts& w : windows) levels[w.begin / window] = WindowLevel(w);
    return levels;
  }

  void Path() {
    // An indel shorter than a pixel is no visible step of its own.
    const int64_t pixel_bases =
        static_cast<int64_t>(std::ceil(std::max(x.end - x.begin, y.end - y.begin) / kPlot));
    const std::vector<PathPoint> points =
        PathPoints(stats.runs, WindowLevels(), window, first.region_length,
                   std::max(stats.options.min_indel, pixel_bases));
    out << "<g fill=\"none\" stroke-width=\"2.5\" stroke-linejoin=\"round\" "
           "stroke-linecap=\"round\">\n";
    for (size_t i = 1; i < points.size();) {
      // One polyline per run of segments of one level.
      const int level = points[i].level;
      out << "<polyline stroke=\"" << LevelColour(level) << "\" points=\""
          << Number(x(FirstRecord(points[i - 1].first))) << ','
          << Number(y(SecondRecord(points[i - 1].second)));
      for (; i < points.size() && points[i].level == level; ++i) {
        out << ' ' << Number(x(FirstRecord(points[i].first))) << ','
            << Number(y(SecondRecord(points[i].second)));
      }
      out << "\"/>\n";
    }
    out << "</g>\n";
  }

  // A ring on the path at each long indel, filled when it is a near copy; left out when
  // there are too many to tell apart from the path.
  void PathMarks() {
    if (stats.long_indels.size() > kMaxPathMarks) return;
    for (const LongIndel& indel : stats.long_indels) {
      const char* colour = indel.mode == CigarMode::D ? kDeletionColour : kInsertionColour;
      out << "<circle cx=\"" << Number(x(FirstRecord(indel.first_begin))) << "\" cy=\""
          << Number(y(SecondRecord(indel.second_begin))) << "\" r=\"4.5\" stroke=\"" << colour
          << "\" stroke-width=\"1.5\" fill=\"" << (indel.NearCopy() ? colour : "white")
          << "\" fill-opacity=\"" << (indel.NearCopy() ? "0.7" : "0.9") << "\"/>\n";
    }
  }

  // The long indels along the first sequence: deletions in the upper row, insertions in
  // the lower one, near copies solid.
  void Rug() {
    out << "<rect x=\"" << kLeft << "\" y=\"" << kRugTop << "\" width=\"" << kPlot << "\" height=\""
        << 2 * kRugRow << "\" fill=\"#f4f4f4\"/>\n";
    // Marks of one kind that touch merge into one, so that thousands of indels still make
    // at most a few marks per pixel. Index: deletion or insertion, near copy or not.
    struct Mark {
      double left;
      double right;
    };
    std::optional<Mark> open[2][2];
    auto flush = [&](bool deletion, bool near_copy) {
      std::optional<Mark>& mark = open[deletion][near_copy];
      if (!mark) return;
      out << "<rect x=\"" << Number(mark->left) << "\" y=\""
          << Number(kRugTop + (deletion ? 0 : kRugRow)) << "\" width=\""
          << Number(mark->right - mark->left) << "\" height=\"" << kRugRow << "\" fill=\""
          << (deletion ? kDeletionColour : kInsertionColour) << "\" fill-opacity=\""
          << (near_copy ? "0.9" : "0.35") << "\"/>\n";
      mark.reset();
    };
    for (const LongIndel& indel : stats.long_indels) {
      const bool deletion = indel.mode == CigarMode::D;
      const bool near_copy = indel.NearCopy();
      const double left = x(FirstRecord(indel.first_begin));
      const double right = deletion ? x(FirstRecord(indel.first_begin + indel.length)) : left;
      // At least two pixels wide, centred on the indel.
      const double middle = (left + right) / 2;
      const Mark mark{std::min(left, middle - 1), std::max(right, middle + 1)};
      std::optional<Mark>& current = open[deletion][near_copy];
      if (current && mark.left <= current->right + 0.5) {
        current->right = std::max(current->right, mark.right);
        continue;
      }
      flush(deletion, near_copy);
      current = mark;
    }
    for (const bool deletion : {false, true}) {
      for (const bool near_copy : {false, true}) flush(deletion, near_copy);
    }
    Frame(kLeft, kRugTop, kPlot, 2 * kRugRow);
    Line(kLeft, kRugTop + kRugRow, kLeft + kPlot, kRugTop + kRugRow, "#d0d0d0");
    Text(kLeft + kPlot + 6, kRugTop + kRugRow - 1.5, "deletions", "font-size=\"11\"");
    Text(kLeft + kPlot + 6, kRugTop + 2 * kRugRow - 1.5, "insertions", "font-size=\"11\"");
  }

  void Track() {
    const Axis identity{scale.low, 1, kTrackBottom, kTrackTop};
    VerticalGrid(kTrackTop, kTrackBottom);
    for (const double tick : TickPositions(scale.low, 1, scale.step)) {
      Line(kLeft, identity(tick), kLeft + kPlot, identity(tick), kGridColour);
      Line(kLeft - 5, identity(tick), kLeft, identity(tick), kAxisColour);
      Text(kLeft - 8, identity(tick) + 4, PercentLabel(tick, scale.step), "text-anchor=\"end\"");
    }
    // A window without aligned pairs is left blank: the rug above shows its indel. Edges
    // on whole pixels keep neighbouring bars from showing seams.
    out << "<g shape-rendering=\"crispEdges\">\n";
    for (const WindowCounts& w : windows) {
      if (!HasPairs(w)) continue;
      const double value = GapCompressedIdentity(w.counts).Value();
      const double top = identity(std::max(value, scale.low));
      out << "<rect x=\"" << Number(x(FirstRecord(w.begin)), 2) << "\" y=\"" << Number(top)
          << "\" width=\"" << Number(x(FirstRecord(w.end)) - x(FirstRecord(w.begin)), 2)
          << "\" height=\"" << Number(kTrackBottom - top) << "\" fill=\""
          << LevelColour(WindowLevel(w)) << "\"/>\n";
    }
    out << "</g>\n";
    Frame(kLeft, kTrackTop, kPlot, kTrackHeight);
    XAxis(kTrackBottom);
    RotatedText(kLeft - 66, kTrackTop + kTrackHeight / 2, "identity");
  }

  void Legend() {
    Text(kLegendLeft, kLegendTop - 26, "identity per " + LengthLabel(window) + " window",
         "font-weight=\"bold\"");
    Text(kLegendLeft, kLegendTop - 10, "(gap-compressed)");
    out << "<defs><linearGradient id=\"identity\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">";
    for (int i = 0; i < kPaletteSize; ++i) {
      const double t = static_cast<double>(i) / (kPaletteSize - 1);
      out << "<stop offset=\"" << Number(t, 3) << "\" stop-color=\"" << PaletteColour(t) << "\"/>";
    }
    out << "</linearGradient></defs>\n";
    out << "<rect x=\"" << kLegendLeft << "\" y=\"" << kLegendTop << "\" width=\"18\" height=\""
        << kLegendHeight << "\" fill=\"url(#identity)\" stroke=\"" << kAxisColour << "\"/>\n";
    const Axis bar{1, scale.low, kLegendTop, kLegendTop + kLegendHeight};
    for (const double tick : TickPositions(scale.low, 1, scale.step)) {
      Line(kLegendLeft + 18, bar(tick), kLegendLeft + 23, bar(tick), kAxisColour);
      const bool bottom = tick < scale.low + scale.step / 2;
      Text(kLegendLeft + 27, bar(tick) + 4,
           (bottom && scale.clipped ? "&#8804; " : "") + PercentLabel(tick, scale.step));
    }
    double top = kLegendTop + kLegendHeight + 28;
    if (std::any_of(windows.begin(), windows.end(),
                    [](const WindowCounts& w) { return !HasPairs(w); })) {
      out << "<rect x=\"" << kLegendLeft << "\" y=\"" << Number(top - 10)
          << "\" width=\"18\" height=\"10\" fill=\"" << kUnalignedColour << "\"/>\n";
      Text(kLegendLeft + 24, top, "window without", "font-size=\"12\"");
      Text(kLegendLeft + 24, top + 15, "aligned pairs", "font-size=\"12\"");
    }
    top += 52;
    Text(kLegendLeft, top, "indels of at least " + std::to_string(stats.options.min_indel) + " bp",
         "font-weight=\"bold\"");
    top += 22;
    for (const bool deletion : {true, false}) {
      const char* colour = deletion ? kDeletionColour : kInsertionColour;
      out << "<rect x=\"" << kLegendLeft << "\" y=\"" << Number(top - 10) << "\" width=\"8\" "
          << "height=\"10\" fill=\"" << colour << "\" fill-opacity=\"0.9\"/>\n";
      out << "<rect x=\"" << kLegendLeft + 10 << "\" y=\"" << Number(top - 10)
          << "\" width=\"8\" height=\"10\" fill=\"" << colour << "\" fill-opacity=\"0.35\"/>\n";
      Text(kLegendLeft + 24, top, deletion ? "deletion (first only)" : "insertion (second only)",
           "font-size=\"12\"");
      top += 18;
    }
    Text(kLegendLeft, top + 4, "solid: near copy of the", "font-size=\"12\"");
    Text(kLegendLeft, top + 19, "adjacent sequence (at least", "font-size=\"12\"");
    Text(kLegendLeft, top + 34, Number(kNearCopyIdentity * 100, 0) + "% identity), pale: other",
         "font-size=\"12\"");
    if (stats.long_indels.size() > kMaxPathMarks) {
      Text(kLegendLeft, top + 56, "too many to ring on the path:", "font-size=\"12\"");
      Text(kLegendLeft, top + 71, "see the rug below it", "font-size=\"12\"");
    } else if (!stats.long_indels.empty()) {
      Text(kLegendLeft, top + 56, "ringed on the path, filled", "font-size=\"12\"");
      Text(kLegendLeft, top + 71, "when a near copy", "font-size=\"12\"");
    }
  }

  const AlignmentStats& stats;
  const SequenceInfo& first;
  const SequenceInfo& second;
  const int64_t window;
  const std::vector<WindowCounts> windows;
  const IdentityScale scale;
  const Axis x;
  const Axis y;
  const Ticks x_ticks;
  const Ticks y_ticks;
  std::ostringstream out;
};

}  // namespace

int64_t FigureWindow(int64_t first_length, int64_t report_window) {
  VERIFY(report_window > 0);
  if (first_length <= 0) return report_window;
  const int64_t count = (first_length + report_window - 1) / report_window;
  if (count > kMaxFigureWindows) {
    return static_cast<int64_t>(RoundAbove(static_cast<double>(first_length) / kMaxFigureWindows));
  }
  if (count < kMinFigureWindows && first_length >= kMinFigureWindows) {
    const double finer = RoundAbove(static_cast<double>(first_length) / kMinFigureWindows);
    return std::min(report_window, static_cast<int64_t>(finer));
  }
  return report_window;
}

std::string AlignmentSvg(const AlignmentStats& stats, const SequenceInfo& first,
                         const SequenceInfo& second) {
  VERIFY(!first.reverse);
  return Figure(stats, first, second).Draw();
}

}  // namespace corvane
