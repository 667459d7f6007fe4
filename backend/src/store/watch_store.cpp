// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/watch_store.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"

namespace pellora {
namespace {

// Data folders whose watches file could not be read: the next write sets
// it aside rather than overwrite what the user may still want back.
struct UnreadableWatches {
  std::mutex mutex;
  std::set<std::filesystem::path> folders;
};

UnreadableWatches& unreadable_watches() {
  static UnreadableWatches registry;
  return registry;
}

// All or nothing: one entry that cannot be read fails the whole file. Skipping it would return a
// shorter list, and the next write would then lose that entry for good.
std::optional<std::vector<Watch>> parse_watches(const std::string& text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  auto json = parse_json_strict(text);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<Watch> watches;
  watches.reserve(json->size());
  for (const auto& item : *json) {
    auto watch = read_stored_watch(item);
    if (!watch) return std::nullopt;
    watches.push_back(std::move(*watch));
  }
  return watches;
}

}  // namespace

std::vector<Watch> read_watches(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kWatchesFile;
  auto text = read_file(path);
  // An empty array parses to an empty list, which still counts as read, so the folder is not
  // marked.
  if (text)
    if (auto watches = parse_watches(*text)) return std::move(*watches);
  if (path_exists(path)) {
    auto& registry = unreadable_watches();
    std::lock_guard lock(registry.mutex);
    registry.folders.insert(data_dir);
  }
  return {};
}

std::expected<void, std::string> write_watches(const std::filesystem::path& data_dir,
                                               const std::vector<Watch>& watches) {
  if (auto made = create_private_folder(data_dir); !made) return made;
  {
    // The block releases the registry's mutex before the new file is written. The old file has to
    // be moved first, since replace_file would overwrite it.
    auto& registry = unreadable_watches();
    std::lock_guard lock(registry.mutex);
    if (registry.folders.contains(data_dir)) {
      auto from = data_dir / kWatchesFile;
      auto to = data_dir / fmt::format("{}.unreadable-{}", kWatchesFile, unix_seconds());
      // A file that has vanished needs no keeping. Any other failure returns with the folder still
      // marked and the old file in place, so a later write tries again.
      if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(system_error_text(errno));
      registry.folders.erase(data_dir);
    }
  }
  JsonWriter out(Layout::pretty);
  out.begin_array();
  for (const auto& watch : watches) write_stored_watch(out, watch);
  out.end_array();
  // The file is replaced whole, so the caller must pass the full list of watches, not just the
  // changed ones.
  return replace_file(data_dir / kWatchesFile, out.take(), Durability::durable);
}

}  // namespace pellora
