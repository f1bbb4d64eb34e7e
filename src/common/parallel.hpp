// Running independent pieces of work on several threads: each piece is an index, handed out
// in order to the next free worker, and writes its result to its own slot, so the outcome
// does not depend on the number of threads. For work that goes in rounds, a team of threads
// that meet at a barrier between them.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace parallel {

/// Calls work(index, worker) for every index in [0, count), on min(threads, count) threads
/// (the calling thread among them); worker is in [0, threads). The first exception a call
/// throws is rethrown once every thread has stopped; pieces not yet started are skipped.
template <class Work>
void ForEachIndex(size_t count, int threads, Work work) {
  const size_t workers = std::max<size_t>(1, std::min<size_t>(count, threads > 0 ? threads : 1));
  if (workers == 1) {
    for (size_t index = 0; index < count; ++index) work(index, 0);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto run = [&](int worker) {
    for (size_t index = next++; index < count && !failed; index = next++) {
      try {
        work(index, worker);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  for (size_t worker = 1; worker < workers; ++worker)
    pool.emplace_back(run, static_cast<int>(worker));
  run(0);
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}

/// A barrier for a fixed team: Wait() returns once all `count` members have called it, and
/// the barrier is ready for the next round. A member first spins briefly, since rounds of
/// chaining work are short, then sleeps.
class Barrier {
 public:
  explicit Barrier(int count) : count_(count) {}

  void Wait() {
    const uint64_t round = round_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
      arrived_.store(0, std::memory_order_relaxed);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        round_.fetch_add(1, std::memory_order_release);
      }
      next_round_.notify_all();
      return;
    }
    for (int spin = 0; spin < kSpins; ++spin) {
      if (round_.load(std::memory_order_acquire) != round) return;
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    next_round_.wait(lock, [&] { return round_.load(std::memory_order_acquire) != round; });
  }

 private:
  static constexpr int kSpins = 2000;
  const int count_;
  std::atomic<int> arrived_{0};
  std::atomic<uint64_t> round_{0};
  std::mutex mutex_;
  std::condition_variable next_round_;
};

/// Calls work(member) once for every member in [0, threads) of a team of max(threads, 1)
/// threads (the calling thread is member 0), all running at once, as work that meets at a
/// Barrier needs. A member that throws ends the program, since one that left early would
/// leave the others waiting at the barrier for ever.
template <class Work>
void RunTeam(int threads, Work work) {
  const int members = std::max(1, threads);
  const auto member_work = [&work](int member) noexcept { work(member); };
  std::vector<std::thread> team;
  team.reserve(members - 1);
  for (int member = 1; member < members; ++member) team.emplace_back(member_work, member);
  member_work(0);
  for (std::thread& thread : team) thread.join();
}

}  // namespace parallel
