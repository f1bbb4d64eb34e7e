// Minimum of a sliding window over an indexable sequence, amortised O(1) per step.
// The window is the index range [first, next); it grows at the back and shrinks at the
// front, and of several equal minima the leftmost one is reported.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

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
    while (count > 0 && value_compare(vec[next], vec[Back()])) --count;
    if (count == ring.size()) Grow();
    ring[(head + count) & (ring.size() - 1)] = next;
    ++count;
    ++next;
  }

  /// Index of the window's minimum; the window must not be empty.
  int64_t GetMinIndex() const {
    VERIFY(count > 0);
    return ring[head];
  }

  value_type GetMin() const { return vec[GetMinIndex()]; }

  /// Removes element `first` from the window.
  void PopFront() {
    if (count > 0 && ring[head] == first) {
      head = (head + 1) & (ring.size() - 1);
      --count;
    }
    ++first;
  }

 private:
  int64_t Back() const { return ring[(head + count - 1) & (ring.size() - 1)]; }

  // Doubles the ring, its entries moved to the front in order.
  void Grow() {
    std::vector<int64_t> larger(ring.size() * 2);
    for (size_t k = 0; k < count; ++k) larger[k] = ring[(head + k) & (ring.size() - 1)];
    ring.swap(larger);
    head = 0;
  }

  const T& vec;
  // The candidates for the minimum, indices ascending with values not decreasing: a ring of
  // a power-of-two size, `count` entries from `head`.
  std::vector<int64_t> ring = std::vector<int64_t>(8);
  size_t head = 0;
  size_t count = 0;
  int32_t next;
  int32_t first;
  Compare value_compare;
};

}  // namespace min_queue
