#include "common/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ForEachIndex, EveryIndexRunsOnceOnAValidWorkerForAnyNumberOfThreads) {
  for (const int threads : {1, 2, 4, 16}) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{1000}}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<int> bad_worker{0};
      parallel::ForEachIndex(count, threads, [&](size_t index, int worker) {
        ++runs[index];
        if (worker < 0 || worker >= threads) ++bad_worker;
      });
      for (size_t index = 0; index < count; ++index) {
        EXPECT_EQ(runs[index], 1) << threads << " threads, index " << index;
      }
      EXPECT_EQ(bad_worker, 0);
    }
  }
}

TEST(ForEachIndex, SeveralThreadsReallyShareTheWork) {
  std::set<std::thread::id> seen;
  std::mutex mutex;
  std::atomic<int> waiting{0};
  parallel::ForEachIndex(4, 4, [&](size_t, int) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      seen.insert(std::this_thread::get_id());
    }
    // Each piece waits until every worker holds one, which only four threads can reach.
    ++waiting;
    while (waiting < 4) std::this_thread::yield();
  });
  EXPECT_EQ(seen.size(), 4u);
}

TEST(ForEachIndex, TheFirstExceptionIsRethrownAfterEveryThreadStopped) {
  for (const int threads : {1, 4}) {
    std::atomic<int> started{0};
    EXPECT_THROW(parallel::ForEachIndex(100, threads,
                                        [&](size_t index, int) {
                                          ++started;
                                          if (index == 3) throw std::runtime_error("piece 3");
                                        }),
                 std::runtime_error);
    // Pieces after the failure may have started on other threads, but not all of them.
    EXPECT_LT(started, 100) << threads;
  }
}

}  // namespace
