// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "downloads/app_state.hpp"
#include "records/records.hpp"

// The queue's rules as plain functions of the list: which entries run, which
// wait and in what order they start. Callers hold the list's lock.
namespace pellora::downloads {

// The number of downloads that may run at once, as the settings hold it.
std::size_t download_limit(const AppSettings& settings);

std::size_t running_count(const std::vector<DownloadItem>& list);

// A record leaves its waiting or stopped state: it runs when a slot is free
// (counting it in `running`), otherwise it takes the next place in the queue.
void take_slot_or_wait(DownloadItem& item, std::size_t& running, std::size_t limit,
                       DownloadList::QueueTickets& queue);

// The queued entries' places in the list, the one that waited longest first.
std::vector<std::size_t> waiting_order(const std::vector<DownloadItem>& list,
                                       const DownloadList::QueueTickets& queue);

// The queued entries that waited longest take the free slots; the records that start.
std::vector<DownloadItem> take_free_slots(std::vector<DownloadItem>& list,
                                          DownloadList::QueueTickets& queue, std::size_t limit);

// A fresh id ("<unix seconds>-<suffix>") that `taken` does not hold: two
// records must never share one, so the clock is read again on a clash.
std::string fresh_id(const std::unordered_set<std::string_view>& taken);

}  // namespace pellora::downloads
