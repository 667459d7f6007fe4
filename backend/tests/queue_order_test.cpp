// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/queue_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/items.hpp"

namespace pellora {
namespace {

using downloads::take_free_slots;
using downloads::waiting_order;

// The list as the history holds it, newest first: ids "<added>-<n>".
std::vector<DownloadItem> list_of(
    std::initializer_list<std::tuple<const char*, DownloadStatus, std::uint64_t>> entries) {
  std::vector<DownloadItem> list;
  for (const auto& [id, status, added] : entries)
    list.push_back(testing::download_item(id).status(status).downloaded_at(added));
  return list;
}

std::vector<std::string> ids_at(const std::vector<DownloadItem>& list,
                                const std::vector<std::size_t>& places) {
  std::vector<std::string> ids;
  for (std::size_t place : places) ids.push_back(list[place].id);
  return ids;
}

// Entries read from the file waited longest, the oldest at the bottom, each
// batch (one time) in its own order from the top; then this run's tickets.
TEST(QueueOrder, TheOneThatWaitedLongestStartsFirst) {
  using enum DownloadStatus::Known;
  const auto list = list_of({{"9-1", queued, 9},
                             {"5-1", queued, 5},
                             {"5-2", queued, 5},
                             {"4-1", downloading, 4},
                             {"3-1", queued, 3},
                             {"2-1", complete, 2}});
  DownloadList::QueueTickets tickets;
  EXPECT_EQ(ids_at(list, waiting_order(list, tickets)),
            (std::vector<std::string>{"3-1", "5-1", "5-2", "9-1"}));
  // Tickets of this run come after every entry read from the file, in their order.
  tickets.issued = {{"5-2", 1}, {"9-1", 0}};
  EXPECT_EQ(ids_at(list, waiting_order(list, tickets)),
            (std::vector<std::string>{"3-1", "5-1", "9-1", "5-2"}));
}

// Those the last quit stopped running come back waiting with their progress
// (the others have none) and start before every entry that only waited.
TEST(QueueOrder, WhatRanAtTheQuitStartsFirst) {
  using enum DownloadStatus::Known;
  auto list = list_of({{"9-1", queued, 9},
                       {"8-1", queued, 8},
                       {"7-1", paused, 7},
                       {"5-1", queued, 5},
                       {"5-2", queued, 5},
                       {"3-1", queued, 3}});
  list[1].progress = 7.0;
  list[2].progress = 40.0;
  list[3].progress = 0.0;
  list[4].progress = 12.5;
  DownloadList::QueueTickets tickets;
  EXPECT_EQ(ids_at(list, waiting_order(list, tickets)),
            (std::vector<std::string>{"5-1", "5-2", "8-1", "3-1", "9-1"}));
  auto started = take_free_slots(list, tickets, 2);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].id, "5-1");
  EXPECT_EQ(started[1].id, "5-2");
  EXPECT_EQ(list[2].status, DownloadStatus::paused);
}

TEST(QueueOrder, FreeSlotsGoToTheWaitingInOrderUpToTheLimit) {
  using enum DownloadStatus::Known;
  struct Case {
    std::size_t limit;
    std::vector<std::string> started;
  };
  const Case cases[] = {{1, {}}, {2, {"3-1"}}, {3, {"3-1", "5-1"}}, {10, {"3-1", "5-1", "9-1"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto list = list_of({{"9-1", queued, 9},
                         {"5-1", queued, 5},
                         {"4-1", downloading, 4},
                         {"3-1", queued, 3},
                         {"2-1", paused, 2}});
    DownloadList::QueueTickets tickets;
    tickets.issued = {{"9-1", 0}};
    auto started = take_free_slots(list, tickets, c.limit);
    std::vector<std::string> ids;
    for (const auto& item : started) {
      ids.push_back(item.id);
      EXPECT_EQ(item.status, DownloadStatus::downloading);
      EXPECT_EQ(std::ranges::find(list, item.id, &DownloadItem::id)->status,
                DownloadStatus::downloading);
      EXPECT_FALSE(tickets.issued.contains(item.id));
    }
    EXPECT_EQ(ids, c.started);
    EXPECT_EQ(downloads::running_count(list), 1 + c.started.size());
    // A paused entry is never started.
    EXPECT_EQ(list.back().status, DownloadStatus::paused);
  }
}

}  // namespace
}  // namespace pellora
