// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace pellora {
namespace {

// Tests that Guarded marks its value as broken when an exception leaves a scope that holds the
// lock, and only then, and that the lock keeps threads apart. The mark does not shut anyone out:
// later holders get the value as it was left and can ask whether it is broken.
TEST(Guarded, ExceptionWhileHeldBreaksTheLockForGood) {
  Guarded<std::vector<int>> list;
  {
    auto held = list.lock();
    EXPECT_FALSE(held.broken());
    held->push_back(1);
  }
  EXPECT_FALSE(list.is_broken());
  EXPECT_THROW(
      {
        auto held = list.lock();
        held->push_back(2);
        throw std::runtime_error("half way");
      },
      std::runtime_error);
  EXPECT_TRUE(list.is_broken());
  // Later holders still get in and see the half-updated value and the mark.
  auto held = list.lock();
  EXPECT_TRUE(held.broken());
  EXPECT_EQ(*held, (std::vector<int>{1, 2}));
}

TEST(Guarded, ExceptionCaughtInsideTheScopeDoesNotBreak) {
  Guarded<int> value(0);
  {
    auto held = value.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
    *held = 5;
  }
  EXPECT_FALSE(value.is_broken());
}

TEST(Guarded, LockTakenDuringUnwindingOfAnUnrelatedErrorIsNotBroken) {
  Guarded<int> value(0);
  struct TakesLockInDestructor {
    Guarded<int>& value;
    // Takes and releases the lock while the exception is already unwinding. The error began
    // outside this hold, so it must not count against it.
    ~TakesLockInDestructor() { *value.lock() += 1; }
  };
  EXPECT_THROW(
      {
        TakesLockInDestructor cleanup{value};
        throw std::runtime_error("elsewhere");
      },
      std::runtime_error);
  EXPECT_FALSE(value.is_broken());
  EXPECT_EQ(*value.lock(), 1);
}

TEST(Guarded, ExcludesConcurrentHolders) {
  Guarded<long> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The temporary holder lives to the end of the statement, so reading, adding and writing
      // happen under one lock. A lost update would leave less than 4 x 20000 = 80000.
      for (int i = 0; i < 20000; ++i) *counter.lock() += 1;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(*counter.lock(), 80000);
}

}  // namespace
}  // namespace pellora
