/*
 * Writes items through a text::Buffer into a string stream and compares the characters with those
 * of a plain stream or a fixed string. The buffer holds text back and hands over the rest on Flush
 * or destruction, so the tests end its scope before the final comparison.
 */
#include "common/text_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

// The buffer must write exactly what the stream itself writes, across its block boundary
// (64 KiB) too: items written by both, side by side, from a fixed random sequence.
TEST(TextBuffer, WritesWhatTheStreamWritesAcrossManyBlocks) {
  std::mt19937_64 random(7);
  std::ostringstream expected;
  std::ostringstream written;
  {
    text::Buffer out(written);
    const std::string long_text(100000, 'x');  // longer than one block
    for (int item = 0; item < 200000; ++item) {
      switch (random() % 7) {
        case 0: {
          // Drawn once and stored, because a second call of random() for the buffer would give
          // another number.
          const int32_t value = static_cast<int32_t>(random());
          expected << value;
          out << value;
          break;
        }
        case 1: {
          const int64_t value = static_cast<int64_t>(random());
          expected << value;
          out << value;
          break;
        }
        case 2: {
          const uint64_t value = random();
          expected << value;
          out << value;
          break;
        }
        case 3:
          expected << '\t';
          out << '\t';
          break;
        case 4:
          expected << "Pos\tLength\n";
          out << "Pos\tLength\n";
          break;
        case 5:
          // About 200000 / 7 / 1000, roughly 29, long texts are expected; each exceeds a block of
          // 65536 characters, so a single item overruns the buffer.
          if (random() % 1000 == 0) {
            expected << long_text;
            out << long_text;
          }
          break;
        default: {
          const int value = static_cast<int>(random() % 100) - 50;
          expected << value;
          out << value;
        }
      }
    }
  }
  // More than 1 MiB is over 16 blocks, so the equality below cannot come from a run that stayed
  // within one block.
  EXPECT_GT(written.str().size(), size_t{1} << 20);
  EXPECT_EQ(written.str(), expected.str());
}

TEST(TextBuffer, WritesTheExtremesOfEachIntegerType) {
  std::ostringstream written;
  {
    text::Buffer out(written);
    // The smallest int64_t has no positive counterpart in its own type, so its digits cannot be
    // had by plain negation.
    out << std::numeric_limits<int64_t>::min() << ' ' << std::numeric_limits<int64_t>::max() << ' '
        << std::numeric_limits<uint64_t>::max() << ' ' << std::numeric_limits<int32_t>::min() << ' '
        << std::numeric_limits<uint32_t>::max() << ' ' << int16_t{-7} << ' ' << 0;
  }
  EXPECT_EQ(written.str(),
            "-9223372036854775808 9223372036854775807 18446744073709551615 -2147483648 "
            "4294967295 -7 0");
}

TEST(TextBuffer, KeepsTextUntilFlushedOrDestroyed) {
  std::ostringstream written;
  {
    text::Buffer out(written);
    out << "abc" << 12;
    EXPECT_EQ(written.str(), "");
    out.Flush();
    EXPECT_EQ(written.str(), "abc12");
    out << '\n';
  }
  EXPECT_EQ(written.str(), "abc12\n");
}

}  // namespace
