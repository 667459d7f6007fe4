// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/watches.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "core/i18n.hpp"
#include "downloads/download_control.hpp"
#include "downloads/download_records.hpp"
#include "downloads/queue_order.hpp"
#include "downloads/save_folder.hpp"
#include "inspection/download_options.hpp"
#include "inspection/inspection.hpp"
#include "store/store.hpp"
#include "store/watch_store.hpp"

namespace pellora::downloads {
namespace {

// Makes, stores and removes watches, and checks them for entries to download. A check copies the
// watch, lists its source, drops what the watch or the history knows, queues the rest through
// queue_entries and only then stores the seen keys and the outcome. The WatchList in the state is
// shared by these calls: its mutex guards the watches, the ids being checked and the handles of
// running listings, and it is released while a source is listed or entries are queued. A change to
// the watches that cannot be written to disk is undone in memory, so both stay alike.
constexpr const char* kWatchNotFound = N_("This watch was not found");
constexpr const char* kAlreadyWatched = N_("This address is already watched");
// Never shown: the program is quitting.
constexpr const char* kQuitting = "The program is quitting";

Watch* find_watch(std::vector<Watch>& watches, std::string_view id) {
  auto it = std::ranges::find(watches, id, &Watch::id);
  return it == watches.end() ? nullptr : &*it;
}

void announce(const Services& services, const Watch& watch) {
  if (services.events) services.events->emit(kWatchUpdated, to_json(watch));
}

// A broken history gives no addresses, so new_entries then goes by the seen keys alone.
std::vector<std::string> history_urls(AppState& state) {
  std::vector<std::string> urls;
  auto downloads = state.downloads->lock();
  if (downloads.broken()) return urls;
  urls.reserve(downloads->size());
  for (const auto& item : *downloads) urls.push_back(item.url);
  return urls;
}

OutputChoices choices_of(const Watch& watch) {
  return OutputChoices{watch.file_name_template, watch.subtitle_languages, watch.embed_metadata,
                       watch.embed_thumbnail, watch.embed_chapters};
}

// Queues the entries as a batch into the watch's folder. Sources list their
// newest first; the oldest is queued first, so it also starts first.
std::expected<std::size_t, std::string> queue_entries(const Services& services, const Watch& watch,
                                                      const std::vector<ListedEntry>& entries) {
  if (entries.empty()) return 0;
  std::vector<PlaylistEntry> items;
  items.reserve(entries.size());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) items.push_back(it->entry);
  auto added = add_many(services, std::move(items), watch.options, watch.folder, choices_of(watch));
  if (!added) return std::unexpected(added.error());
  // Nobody asked the page for these: it learns of them as of any change.
  if (services.events)
    if (auto json = parse_json_strict(added->json); json)
      if (auto records = from_json<std::vector<DownloadItem>>(*json); records)
        for (const auto& record : *records)
          announce_status(*services.state->downloads, *services.events, record);
  return entries.size();
}

// Every listed entry's key that `seen` lacks, appended in the listing's order.
void mark_seen(std::vector<std::string>& seen, const SourceListing& listing) {
  // Holds copies, not views: seen grows in the loop, and when it reallocates, views into its
  // strings could dangle.
  std::unordered_set<std::string> known(seen.begin(), seen.end());
  for (const auto& listed : listing.entries)
    if (known.insert(listed.key).second) seen.push_back(listed.key);
}

// The watch stays marked as checking until this goes.
class CheckMark {
 public:
  CheckMark(WatchList& list, std::string id) : list_(list), id_(std::move(id)) {}
  CheckMark(const CheckMark&) = delete;
  CheckMark& operator=(const CheckMark&) = delete;
  ~CheckMark() {
    {
      std::lock_guard lock(list_.mutex);
      list_.checking.erase(id_);
    }
    list_.check_ended.notify_all();
  }

 private:
  WatchList& list_;
  std::string id_;
};

// Stores what a check found (or its error) in the watch, if it still
// exists; the stored watch, or none when it was removed meanwhile.
std::expected<std::optional<Watch>, std::string> store_check(
    AppState& state, const std::string& id, std::uint64_t now,
    const std::function<void(Watch&)>& change) {
  WatchList& list = *state.watches;
  std::lock_guard lock(list.mutex);
  Watch* stored = find_watch(list.watches, id);
  if (stored == nullptr) return std::optional<Watch>{};
  // Put back if the write fails. last_checked_at then keeps its old value too, so the watch stays
  // due by its record.
  Watch before = *stored;
  stored->last_checked_at = now;
  change(*stored);
  if (auto written = write_watches(state.data_dir, list.watches); !written) {
    *stored = std::move(before);
    return std::unexpected(written.error());
  }
  return std::optional<Watch>(*stored);
}

}  // namespace

// Matches keys against seen but addresses against the history. With keys a, b, b, c listed, a seen
// and c's address in the history, only the first b is returned. The sets hold views into the
// arguments, which must stay unchanged until the return; the result holds copies.
std::vector<ListedEntry> new_entries(const SourceListing& listing,
                                     const std::vector<std::string>& seen,
                                     const std::vector<std::string>& history_urls) {
  const std::unordered_set<std::string_view> known(seen.begin(), seen.end());
  const std::unordered_set<std::string_view> recorded(history_urls.begin(), history_urls.end());
  std::unordered_set<std::string_view> listed;
  std::vector<ListedEntry> fresh;
  for (const auto& entry : listing.entries) {
    // A source that lists one entry twice still gives it once.
    if (!listed.insert(entry.key).second) continue;
    if (known.contains(entry.key) || recorded.contains(entry.entry.url)) continue;
    fresh.push_back(entry);
  }
  return fresh;
}

std::vector<Watch> current_watches(const AppState& state) {
  std::lock_guard lock(state.watches->mutex);
  return state.watches->watches;
}

void stop_listings(AppState& state) {
  std::vector<ProbeHandle> running;
  {
    // Handles are copied out so that no process is waited for or killed under the list's mutex,
    // which check_watch needs to store and drop its handle.
    std::lock_guard lock(state.watches->mutex);
    for (auto& [id, process] : state.watches->listings) running.push_back(process);
  }
  for (auto& process : running) {
    auto child = process->lock();
    if (!child.broken()) (void)child->kill();  // it may have ended already
  }
}

std::uint64_t due_at(const Watch& watch) {
  if (!watch.last_checked_at) return 0;
  // In seconds: last checked at 1,000,000 with 6 hours between checks gives 1,000,000 + 21,600 =
  // 1,021,600.
  return *watch.last_checked_at + watch.every_hours * 3600;
}

std::expected<Watch, std::string> add_watch(const Services& services, const std::string& url,
                                            const DownloadOptions& options,
                                            std::uint64_t every_hours, bool download_existing) {
  AppState& state = *services.state;
  auto address = checked_url(url);
  if (!address) return std::unexpected(address.error());
  if (auto valid = validate_download_options(options); !valid)
    return std::unexpected(valid.error());
  if (every_hours < kMinWatchHours || every_hours > kMaxWatchHours)
    return std::unexpected(tr("Choose from 1 to 168 hours between checks"));
  auto watched = [&](const std::vector<Watch>& watches) {
    return std::ranges::any_of(watches, [&](const Watch& w) { return w.url == *address; });
  };
  if (watched(current_watches(state))) return std::unexpected(tr(kAlreadyWatched));

  auto yt_dlp = services.yt_dlp();
  if (!yt_dlp) return std::unexpected(yt_dlp.error());
  const auto settings = load_settings(state.data_dir);
  auto listing = list_source(*yt_dlp, *address, settings);
  if (!listing) return std::unexpected(listing.error());

  Watch watch;
  watch.url = *address;
  watch.title = listing->title;
  watch.folder = safe_folder_name(listing->title);
  watch.options = options;
  // Copied once from the settings of this moment: later checks queue with the watch's own values,
  // so a change of the settings does not reach them.
  const OutputChoices choices = output_choices(settings);
  watch.file_name_template = choices.file_name_template;
  watch.subtitle_languages = choices.subtitle_languages;
  watch.embed_metadata = choices.embed_metadata;
  watch.embed_thumbnail = choices.embed_thumbnail;
  watch.embed_chapters = choices.embed_chapters;
  watch.every_hours = every_hours;
  // The listing above counts as the first check, so the next one is due every_hours from now and
  // not at once.
  watch.last_checked_at = state.clock();
  if (download_existing) {
    // No seen keys yet, so only the history and repeats in the listing are left out. Queuing comes
    // before storing: if it fails, no watch is made.
    auto queued = queue_entries(services, watch, new_entries(*listing, {}, history_urls(state)));
    if (!queued) return std::unexpected(queued.error());
    watch.new_count = *queued;
  }
  // Marks the whole listing, queued or not, so the first check gives only entries that were not in
  // it.
  mark_seen(watch.seen, *listing);
  {
    WatchList& list = *state.watches;
    std::lock_guard lock(list.mutex);
    // Looked at again because the mutex was free during the listing, and another call may have
    // added the same address meanwhile.
    if (watched(list.watches)) return std::unexpected(tr(kAlreadyWatched));
    std::unordered_set<std::string_view> taken;
    for (const auto& w : list.watches) taken.insert(w.id);
    watch.id = fresh_id(taken);
    list.watches.push_back(watch);
    if (auto written = write_watches(state.data_dir, list.watches); !written) {
      list.watches.pop_back();
      return std::unexpected(written.error());
    }
  }
  announce(services, watch);
  return watch;
}

// Does not wait for a check of this watch that is running: that check works on its own copy and
// still queues what it finds, but store_check then finds no watch and stores nothing.
std::expected<void, std::string> remove_watch(const Services& services, const std::string& id) {
  AppState& state = *services.state;
  WatchList& list = *state.watches;
  std::lock_guard lock(list.mutex);
  auto it = std::ranges::find(list.watches, id, &Watch::id);
  if (it == list.watches.end()) return std::unexpected(tr(kWatchNotFound));
  // The erase invalidates the iterator; the index lets a failed write put the watch back in its
  // old place.
  const auto index = it - list.watches.begin();
  Watch removed = std::move(*it);
  list.watches.erase(it);
  if (auto written = write_watches(state.data_dir, list.watches); !written) {
    list.watches.insert(list.watches.begin() + index, std::move(removed));
    return std::unexpected(written.error());
  }
  return {};
}

std::expected<std::size_t, std::string> check_watch(const Services& services,
                                                    const std::string& id) {
  AppState& state = *services.state;
  WatchList& list = *state.watches;
  Watch watch;
  {
    std::unique_lock lock(list.mutex);
    // A second check of the same watch waits here, and the copy is taken after the wait, so it
    // includes the seen keys the first one stored.
    list.check_ended.wait(lock, [&] { return !list.checking.contains(id); });
    const Watch* stored = find_watch(list.watches, id);
    if (stored == nullptr) return std::unexpected(tr(kWatchNotFound));
    watch = *stored;
    list.checking.insert(id);
  }
  // Made after the lock is released, since its destructor takes the mutex. It goes on every return
  // below, after any result is stored.
  CheckMark mark(list, id);

  auto found = [&]() -> std::expected<std::pair<SourceListing, std::size_t>, std::string> {
    auto yt_dlp = services.yt_dlp();
    if (!yt_dlp) return std::unexpected(yt_dlp.error());
    if (state.stopping->load()) return std::unexpected(std::string(kQuitting));
    auto listing =
        list_source(*yt_dlp, watch.url, load_settings(state.data_dir), [&](ProbeHandle process) {
          std::lock_guard lock(list.mutex);
          list.listings.insert_or_assign(id, std::move(process));
        });
    {
      std::lock_guard lock(list.mutex);
      list.listings.erase(id);
    }
    // Looked at again after the listing, so that one that finished during a quit queues nothing.
    if (state.stopping->load()) return std::unexpected(std::string(kQuitting));
    if (!listing) return std::unexpected(listing.error());
    auto queued =
        queue_entries(services, watch, new_entries(*listing, watch.seen, history_urls(state)));
    if (!queued) return std::unexpected(queued.error());
    return std::pair{std::move(*listing), *queued};
  }();

  // Taken after the listing, so the next due time counts from the end of the check, after a
  // failure too.
  const std::uint64_t now = state.clock();
  // A quit stopped it: the watch stays as it was, to be checked next time.
  if (!found && state.stopping->load()) return std::unexpected(found.error());
  if (!found) {
    // The seen entries stay as they were; the next due time tries again.
    auto stored = store_check(state, id, now, [&](Watch& w) { w.last_error = found.error(); });
    if (stored && *stored) announce(services, **stored);
    return std::unexpected(found.error());
  }
  const auto& [listing, queued] = *found;
  // The entries are queued by now and marked seen only here. If this write fails, the next check
  // has only the history's addresses to keep them out.
  auto stored = store_check(state, id, now, [&](Watch& w) {
    mark_seen(w.seen, listing);
    w.last_error.reset();
    w.new_count = queued;
  });
  if (!stored) return std::unexpected(stored.error());
  if (*stored) {
    announce(services, **stored);
    // Reached only when the watch was still there and its result was stored; a check that finds
    // nothing new makes no call.
    if (queued > 0 && state.watch_found_new) state.watch_found_new(**stored, queued);
  }
  return queued;
}

}  // namespace pellora::downloads
