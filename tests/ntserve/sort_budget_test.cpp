// The sort memory shared by the service's searches: room waited for while another search may
// give some back, never waited for when none can.
#include "ntserve/sort_budget.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;

TEST(SortBudget, WaitsOnlyForASearchThatCanGiveBack) {
  SortBudget budget(100, 5s);
  EXPECT_FALSE(budget.take(101, 0)) << "more than the whole budget: at once";
  ASSERT_TRUE(budget.take(60, 0));  // search A holds 60

  // B wants 50: it waits for A, which gives back at its end.
  auto b = std::async(std::launch::async, [&] { return budget.take(50, 0); });
  EXPECT_EQ(b.wait_for(200ms), std::future_status::timeout);
  budget.give(60, 0);
  EXPECT_TRUE(b.get());
  EXPECT_EQ(budget.used(), 50u);

  // A again (10 held) and B (50) both want more than there is: the first to ask waits for the
  // other, the other sees that nobody else can give and is refused at once, and the first gets
  // its room when B ends.
  ASSERT_TRUE(budget.take(10, 0));
  auto a = std::async(std::launch::async, [&] { return budget.take(45, 10); });
  EXPECT_EQ(a.wait_for(200ms), std::future_status::timeout);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(budget.take(45, 50));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  budget.give(50, 0);
  EXPECT_TRUE(a.get());
  budget.give(55, 0);
  EXPECT_EQ(budget.used(), 0u);

  // A wait has its end: a holder that never gives back leaves the other refused after it.
  SortBudget brief(100, 300ms);
  ASSERT_TRUE(brief.take(80, 0));
  EXPECT_FALSE(brief.take(30, 0));
}

TEST(SortBudget, TakingNowNeverWaits) {
  // A thread team's buffers are taken only when the room is there at once, though a holder could
  // give some back later; and once taken, they count as any search's.
  SortBudget budget(100, 5s);
  ASSERT_TRUE(budget.take(60, 0));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(budget.takeNow(50, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  ASSERT_TRUE(budget.takeNow(40, 0));
  EXPECT_EQ(budget.used(), 100u);
  // The second holder may now wait for the first, which gives back.
  auto more = std::async(std::launch::async, [&] { return budget.take(10, 40); });
  EXPECT_EQ(more.wait_for(200ms), std::future_status::timeout);
  budget.give(60, 0);
  EXPECT_TRUE(more.get());
  budget.give(50, 0);
  EXPECT_EQ(budget.used(), 0u);
}
