// Minimum of a sliding window over an indexable sequence, amortised O(1) per step.
// The window is the index range [first, next); it grows at the back and shrinks at the
// front, and of several equal minima the leftmost one is reported.
#pragma once

#include <cstdint>
#include <deque>
#include <type_traits>
#include <utility>

#include "common/verify.hpp"

namespace min_queue {

/// `T` offers operator[](int64_t) and size(); `Compare` is a strict ordering in
/// which the smaller element is the better minimum. `vec` must outlive the queue.
template <class T, class Compare>
class MinQueue {
 public:
  using value_type = std::decay_t<decltype(std::declval<const T&>()[int64_t{0}])>;

  /// The empty window at `start`: the first PushBack adds element `start`.
  explicit MinQueue(const T& vec, int64_t start = 0)
      : vec(vec), next(static_cast<int32_t>(start)), first(static_cast<int32_t>(start)) {}

  /// Appends element `next` to the window.
  void PushBack() {
    VERIFY(next < static_cast<int64_t>(vec.size()));
    // An element that the newcomer beats leaves the window before it, so it can never
    // again be the minimum; an equal one stays, being older.
    while (!deque.empty() && value_compare(vec[next], vec[deque.back()])) deque.pop_back();
    deque.push_back(next);
    ++next;
  }

  /// Index of the window's minimum; the window must not be empty.
  int64_t GetMinIndex() const {
    VERIFY(not deque.empty());
    return deque.front();
  }

  value_type GetMin() const { return vec[GetMinIndex()]; }

  /// Removes element `first` from the window.
  void PopFront() {
    if (!deque.empty() && deque.front() == first) deque.pop_front();
    ++first;
  }

 private:
  const T& vec;
  std::deque<int64_t> deque;
  int32_t next;
  int32_t first;
  Compare value_compare;
};

}  // namespace min_queue
