#include "common/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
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
    // Each piece waits until every worker holds one, which only four threads can reach; the
    // wait is bounded so that a run on fewer threads fails instead of hanging.
    ++waiting;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waiting < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  });
  EXPECT_EQ(seen.size(), 4u);
}

TEST(ForEachIndex, TheFirstExceptionIsRethrownAfterEveryThreadStopped) {
  for (const int threads : {1, 4}) {
    std::atomic<int> started{0};
    try {
      parallel::ForEachIndex(100, threads, [&](size_t index, int) {
        ++started;
        if (index == 3 || index == 50) throw std::runtime_error("piece " + std::to_string(index));
      });
      ADD_FAILURE() << threads << " threads: no exception";
    } catch (const std::runtime_error& error) {
      // On one thread the pieces run in order: the first failure stops the rest.
      if (threads == 1) {
        EXPECT_STREQ(error.what(), "piece 3");
        EXPECT_EQ(started, 4);
      }
    }
  }
}

// The members of a team may wait for each other, so they must all run at once: each waits
// (for a bounded time) until every member has started.
TEST(RunTeam, EveryMemberRunsOnceAndAllRunAtOnce) {
  for (const int threads : {-1, 0, 1, 2, 8}) {
    const int members = std::max(1, threads);
    std::vector<std::atomic<int>> runs(members);
    std::atomic<int> started{0};
    std::atomic<int> saw_everyone{0};
    parallel::RunTeam(threads, [&](int member) {
      ++runs[member];
      ++started;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      for (parallel::Backoff backoff; started < members;) {
        if (std::chrono::steady_clock::now() > deadline) return;
        backoff.Wait();
      }
      ++saw_everyone;
    });
    for (int member = 0; member < members; ++member) {
      EXPECT_EQ(runs[member], 1) << threads << " threads, member " << member;
    }
    EXPECT_EQ(saw_everyone, members) << threads << " threads";
  }
}

}  // namespace
