// Intrusive reference counting: an object that carries its own atomic count, and a
// pointer that holds one reference to it. The object deletes itself with the last one.
#pragma once

#include <atomic>
#include <cassert>
#include <utility>

/// Base of a counted `Derived`; the count starts at 0 and is not copied with the object.
template <class Derived>
class ThreadSafeRefCountedBase {
 public:
  void Retain() const { RefCount.fetch_add(1, std::memory_order_relaxed); }

  /// Drops one reference and deletes the object when it was the last.
  void Release() const {
    const int NewRefCount = RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    assert(NewRefCount >= 0 && "Reference count was already zero.");
    if (NewRefCount == 0) delete static_cast<const Derived*>(this);
  }

 protected:
  ThreadSafeRefCountedBase() = default;
  ThreadSafeRefCountedBase(const ThreadSafeRefCountedBase&) : RefCount(0) {}
  ThreadSafeRefCountedBase& operator=(const ThreadSafeRefCountedBase&) = delete;
  ~ThreadSafeRefCountedBase() = default;

 private:
  mutable std::atomic<int> RefCount{0};
};

/// Holds one reference to a counted `T` (or none when null).
template <class T>
class IntrusiveRefCntPtr {
 public:
  IntrusiveRefCntPtr() = default;
  explicit IntrusiveRefCntPtr(T* obj) : Obj(obj) { retain(); }
  IntrusiveRefCntPtr(const IntrusiveRefCntPtr& other) : Obj(other.Obj) { retain(); }
  IntrusiveRefCntPtr(IntrusiveRefCntPtr&& other) noexcept
      : Obj(std::exchange(other.Obj, nullptr)) {}
  ~IntrusiveRefCntPtr() { release(); }

  IntrusiveRefCntPtr& operator=(IntrusiveRefCntPtr other) noexcept {
    swap(other);
    return *this;
  }

  void swap(IntrusiveRefCntPtr& other) noexcept { std::swap(Obj, other.Obj); }

  void reset() {
    release();
    Obj = nullptr;
  }

  T* get() const { return Obj; }
  T& operator*() const { return *Obj; }
  T* operator->() const { return Obj; }
  explicit operator bool() const { return Obj != nullptr; }

 private:
  void retain() const {
    if (Obj != nullptr) Obj->Retain();
  }
  void release() const {
    if (Obj != nullptr) Obj->Release();
  }

  T* Obj = nullptr;
};
