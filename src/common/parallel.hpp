// Running independent pieces of work on several threads: each piece is an index, handed out
// in order to the next free worker, and writes its result to its own slot, so the outcome
// does not depend on the number of threads. For work whose pieces depend on each other, a
// team of threads that all run at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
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

/// Waiting for another thread, one step at a time: a pause of the processor for the first
/// steps, as the wait is mostly short, then a yield of the thread, so that on a busy machine
/// the one waited for can run.
class Backoff {
 public:
  void Wait() {
#if defined(__x86_64__) || defined(__i386__)
    if (pauses_ < kPauses) {
      ++pauses_;
      __builtin_ia32_pause();
      return;
    }
#endif
    std::this_thread::yield();
  }

 private:
  static constexpr int kPauses = 1000;
  int pauses_ = 0;
};

/// Calls work(member) once for every member in [0, threads) of a team of max(threads, 1)
/// threads (the calling thread is member 0), all running at once, as work whose members wait
/// for each other needs. A member that throws ends the program, since one that left early
/// could leave the others waiting for ever.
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
