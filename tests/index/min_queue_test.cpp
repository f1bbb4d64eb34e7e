#include "index/min_queue.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

// The queue needs operator[] and a signed size(), as the LCP array offers.
struct Values {
  std::vector<long> values;
  long operator[](int64_t i) const { return values[i]; }
  int64_t size() const { return static_cast<int64_t>(values.size()); }
};

using Queue = min_queue::MinQueue<Values, std::less<long>>;

TEST(MinQueue, EqualValueDoesNotDisplaceOlderMinimum) {
  const Values seq{{2, 1, 1, 3}};
  Queue queue(seq);
  for (int i = 0; i < 4; ++i) queue.PushBack();
  EXPECT_EQ(queue.GetMinIndex(), 1);
  queue.PopFront();  // index 0 left the candidates already; only the window moves
  EXPECT_EQ(queue.GetMinIndex(), 1);
  queue.PopFront();
  EXPECT_EQ(queue.GetMinIndex(), 2);
  EXPECT_EQ(queue.GetMin(), 1);
}

// Leftmost minimum of vec[first, next), computed directly.
int64_t NaiveMinIndex(const std::vector<long>& vec, int64_t first, int64_t next) {
  int64_t best = first;
  for (int64_t i = first + 1; i < next; ++i) {
    if (vec[i] < vec[best]) best = i;
  }
  return best;
}

TEST(MinQueue, MatchesNaiveMinimumUnderRandomSlides) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    Values seq;
    const int len = 1 + rng() % 60;
    const int range = 1 + rng() % 5;  // few distinct values, so ties are common
    for (int i = 0; i < len; ++i) seq.values.push_back(rng() % range);
    // Half the windows start inside the sequence, as a chunk of a scan does.
    const int64_t start = round % 2 == 0 ? 0 : static_cast<int64_t>(rng() % len);
    Queue queue(seq, start);
    int64_t first = start;
    int64_t next = start;
    while (next < len) {
      if (first < next && rng() % 3 == 0) {
        queue.PopFront();
        ++first;
      } else {
        queue.PushBack();
        ++next;
      }
      if (first == next) continue;
      ASSERT_EQ(queue.GetMinIndex(), NaiveMinIndex(seq.values, first, next))
          << "round " << round << " window [" << first << ", " << next << ")";
      ASSERT_EQ(queue.GetMin(), seq.values[queue.GetMinIndex()]);
    }
  }
}

TEST(MinQueueDeathTest, MinimumOfEmptyWindow) {
  const Values seq{{5, 4}};
  Queue queue(seq);
  EXPECT_DEATH(queue.GetMinIndex(), "count > 0");
  queue.PushBack();
  queue.PopFront();
  EXPECT_DEATH(queue.GetMin(), "count > 0");
}

TEST(MinQueueDeathTest, PushBeyondTheEnd) {
  const Values seq{{5}};
  Queue queue(seq);
  queue.PushBack();
  EXPECT_DEATH(queue.PushBack(), "next < static_cast<int64_t>\\(vec\\.size\\(\\)\\)");
}

}  // namespace
