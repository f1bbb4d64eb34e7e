/*
 * Checks that the pointer adds and drops references at the right moments, through an object that
 * increments a counter in the test's own frame when it dies. That counter outlives the object, so
 * it can be read after the last owner goes.
 */
#include "seqio/IntrusiveRefCntPtr.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Counts its own destructions, so that a test can see when the last reference went.
class Counted : public ThreadSafeRefCountedBase<Counted> {
 public:
  explicit Counted(int* destroyed) : destroyed(destroyed) {}
  ~Counted() { ++*destroyed; }

 private:
  int* destroyed;
};

TEST(IntrusiveRefCntPtr, CopiesShareTheObjectWhichIsDeletedOnceWithTheLast) {
  int destroyed = 0;
  {
    IntrusiveRefCntPtr<Counted> first(new Counted(&destroyed));
    {
      IntrusiveRefCntPtr<Counted> second = first;
      IntrusiveRefCntPtr<Counted> third;
      third = second;
      EXPECT_EQ(third.get(), first.get());
    }
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(IntrusiveRefCntPtr, AssignmentMoveAndResetReleaseExactlyTheirReference) {
  int destroyed_a = 0, destroyed_b = 0;
  IntrusiveRefCntPtr<Counted> a(new Counted(&destroyed_a));
  IntrusiveRefCntPtr<Counted> b(new Counted(&destroyed_b));
  IntrusiveRefCntPtr<Counted> kept_b = b;

  b = a;  // gives up one of two references to the second object
  EXPECT_EQ(destroyed_b, 0);
  // Self-assignment with kept_b as the only owner of the second object: dropping the old reference
  // before taking the new one would destroy it.
  kept_b = kept_b;
  EXPECT_EQ(destroyed_b, 0);

  IntrusiveRefCntPtr<Counted> moved = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(moved.get(), b.get());

  kept_b.reset();
  EXPECT_EQ(destroyed_b, 1);
  b.reset();
  EXPECT_EQ(destroyed_a, 0);
  moved = IntrusiveRefCntPtr<Counted>();
  EXPECT_EQ(destroyed_a, 1);
}

TEST(IntrusiveRefCntPtrDeathTest, ReleaseBelowZeroAborts) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is an assertion, compiled out in this build";
#endif
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  EXPECT_DEATH(object->Release(), "Reference count was already zero");
  // EXPECT_DEATH runs its statement in a child process, so this object is untouched here and,
  // having no owner, is deleted by hand.
  delete object;
}

}  // namespace
