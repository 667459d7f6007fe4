// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/watches.hpp"

#include <gtest/gtest.h>

namespace pellora {
namespace {

// Key and address are separate arguments because seen lists are matched by key and the history by
// address. The optional details stay empty.
ListedEntry listed(const std::string& key, const std::string& url) {
  return {key, PlaylistEntry{url, std::nullopt, std::nullopt, std::nullopt}};
}

// Keeps the order of the entries, so the comparisons below also check that new entries stay in
// listing order.
std::vector<std::string> keys(const std::vector<ListedEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.key);
  return out;
}

TEST(WatchEntries, OnlyEntriesNeverSeenAndNotInTheHistoryAreNew) {
  const SourceListing listing{"Feed",
                              {listed("d", "https://x.org/d"), listed("c", "https://x.org/c"),
                               listed("b", "https://x.org/b"), listed("a", "https://x.org/a")}};
  struct Case {
    const char* name;
    // Holds entry keys, while history below holds addresses. With "a" and "b" seen and the address
    // of "c" in the history, only "d" is left.
    std::vector<std::string> seen;
    std::vector<std::string> history;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing seen", {}, {}, {"d", "c", "b", "a"}},
      {"two added on top", {"a", "b"}, {}, {"d", "c"}},
      {"all seen, in another order", {"c", "a", "d", "b"}, {}, {}},
      {"seen entries that the source dropped", {"a", "b", "c", "d", "gone"}, {}, {}},
      {"the same address in the history", {"a", "b"}, {"https://x.org/c"}, {"d"}},
      // A deleted file or history entry stays seen.
      {"seen and no longer in the history", {"a", "b", "c", "d"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys(downloads::new_entries(listing, c.seen, c.history)), c.expected);
  }
}

TEST(WatchEntries, AnEntryListedTwiceIsNewOnce) {
  // Same key, different addresses: the key alone decides that the second is a repeat.
  const SourceListing listing{"Feed",
                              {listed("a", "https://x.org/a"), listed("a", "https://x.org/a2")}};
  EXPECT_EQ(keys(downloads::new_entries(listing, {}, {})), std::vector<std::string>{"a"});
}

TEST(WatchEntries, AnEntryIsKnownByItsVideoIdElseByItsAddress) {
  // Of six entries four remain. A missing or empty id falls back to the address, "v4" is dropped
  // for its file address and "v5" for having none, and "v6" takes its address from webpage_url.
  auto listing = listing_from_text(R"({"_type":"playlist","title":"Harbour feed","entries":[
      {"id":"v1","url":"https://x.org/watch?v=v1","title":"One"},
      {"url":"https://x.org/two.mp4","title":"Two"},
      {"id":"","url":"https://x.org/three.mp4"},
      {"id":"v4","url":"file:///etc/passwd"},
      {"id":"v5"},
      {"id":"v6","webpage_url":"https://x.org/six"}]})");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->title, "Harbour feed");
  EXPECT_EQ(keys(listing->entries), (std::vector<std::string>{"v1", "https://x.org/two.mp4",
                                                              "https://x.org/three.mp4", "v6"}));
  EXPECT_EQ(listing->entries[0].entry.title, "One");
  // Positions count only the entries kept, so index 2 is three.mp4, which has no title, and index
  // 3 is "v6".
  EXPECT_EQ(listing->entries[2].entry.title, std::nullopt);
  EXPECT_EQ(listing->entries[3].entry.url, "https://x.org/six");
  // Text that is no JSON gives an error, not an empty listing, which would look like a source with
  // nothing in it.
  EXPECT_FALSE(listing_from_text("not json"));
}

TEST(WatchEntries, AWatchIsDueAtOnceThenEveryHoursAfterItsLastCheck) {
  Watch watch;
  // Never checked gives 0, a moment that has always passed.
  EXPECT_EQ(downloads::due_at(watch), 0u);
  watch.last_checked_at = 1000;
  watch.every_hours = 2;
  // Two hours are 7200 seconds, so a check at 1000 makes the next one due at 8200.
  EXPECT_EQ(downloads::due_at(watch), 1000u + 7200u);
}

}  // namespace
}  // namespace pellora
