// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/queue_order.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/clock.hpp"

namespace pellora::downloads {

std::size_t download_limit(const AppSettings& settings) {
  return std::clamp<std::size_t>(settings.max_concurrent_downloads, 1, 10);
}

std::size_t running_count(const std::vector<DownloadItem>& list) {
  return static_cast<std::size_t>(std::ranges::count_if(
      list, [](const DownloadItem& item) { return item.status == DownloadStatus::downloading; }));
}

void take_slot_or_wait(DownloadItem& item, std::size_t& running, std::size_t limit,
                       DownloadList::QueueTickets& queue) {
  item.status = running < limit ? DownloadStatus::downloading : DownloadStatus::queued;
  if (item.status == DownloadStatus::downloading) {
    ++running;
    queue.issued.erase(item.id);
  } else {
    queue.issued.insert_or_assign(item.id, queue.next++);
  }
  item.progress = std::nullopt;
  item.error = std::nullopt;
  item.error_kind = std::nullopt;
}

namespace {

// The oldest at the bottom of the history first; entries stored with one
// time came in one batch and start in its order, the first on top.
void append_oldest_first(std::vector<std::size_t>& order, const std::vector<DownloadItem>& list,
                         const std::vector<std::size_t>& places) {
  for (std::size_t end = places.size(); end > 0;) {
    std::size_t begin = end - 1;
    const std::uint64_t added = list[places[begin]].downloaded_at;
    while (begin > 0 && list[places[begin - 1]].downloaded_at == added) --begin;
    order.insert(order.end(), places.begin() + static_cast<std::ptrdiff_t>(begin),
                 places.begin() + static_cast<std::ptrdiff_t>(end));
    end = begin;
  }
}

}  // namespace

// Those read from the file waited before any of this run: first the ones
// that were running when the last run quit (a waiting entry has no progress
// until it runs), then the ones that only waited.
std::vector<std::size_t> waiting_order(const std::vector<DownloadItem>& list,
                                       const DownloadList::QueueTickets& queue) {
  std::vector<std::size_t> interrupted;
  std::vector<std::size_t> earlier;
  std::vector<std::pair<std::uint64_t, std::size_t>> ticketed;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].status != DownloadStatus::queued) continue;
    if (auto ticket = queue.issued.find(list[i].id); ticket != queue.issued.end())
      ticketed.emplace_back(ticket->second, i);
    else if (list[i].progress)
      interrupted.push_back(i);
    else
      earlier.push_back(i);
  }
  std::vector<std::size_t> order;
  order.reserve(interrupted.size() + earlier.size() + ticketed.size());
  append_oldest_first(order, list, interrupted);
  append_oldest_first(order, list, earlier);
  std::ranges::sort(ticketed);
  for (const auto& [ticket, index] : ticketed) order.push_back(index);
  return order;
}

std::vector<DownloadItem> take_free_slots(std::vector<DownloadItem>& list,
                                          DownloadList::QueueTickets& queue, std::size_t limit) {
  std::vector<DownloadItem> started;
  std::size_t running = running_count(list);
  for (std::size_t index : waiting_order(list, queue)) {
    if (running >= limit) break;
    take_slot_or_wait(list[index], running, limit, queue);
    started.push_back(list[index]);
  }
  return started;
}

std::string fresh_id(const std::unordered_set<std::string_view>& taken) {
  for (;;) {
    const auto nanoseconds = unix_time<std::chrono::nanoseconds>();
    std::string id = fmt::format("{}-{}", nanoseconds / 1000000000, nanoseconds % 1000000);
    if (!taken.contains(id)) return id;
  }
}

}  // namespace pellora::downloads
