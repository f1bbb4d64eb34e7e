/*
 * Routes the global operator new and delete through malloc and free while keeping a running byte
 * count and its high-water mark. Both directions ask malloc_usable_size for the block size, so an
 * allocation and its release cancel exactly. Direct malloc calls go uncounted.
 */
#include "bench/micro/heap_usage.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// The benchmarks run on one thread; plain counters suffice.
int64_t live_bytes = 0;
int64_t peak_bytes = 0;

void* Allocate(std::size_t size) {
  // operator new must return a non-null pointer even for zero bytes, which malloc(0) does not
  // promise.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  live_bytes += static_cast<int64_t>(malloc_usable_size(p));
  peak_bytes = std::max(peak_bytes, live_bytes);
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be read before free ends the block's life.
  live_bytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}

namespace bench {

int64_t LiveHeapBytes() {
  return live_bytes;
}
int64_t PeakHeapBytes() {
  return peak_bytes;
}
void ResetHeapPeak() {
  peak_bytes = live_bytes;
}

}  // namespace bench
