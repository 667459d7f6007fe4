// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/source_listing.hpp"

#include "core/i18n.hpp"
#include "core/json_text.hpp"
#include "inspection/inspection.hpp"

namespace pellora {
namespace {

// Turns the metadata yt-dlp prints for a source into a title and keyed entries. list_source runs
// the probe to its end and hands the output to listing_from_text, which names the keys it needs
// and reads a field of the wrong type as if it were absent.
std::optional<std::string> text_of(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

std::expected<SourceListing, std::string> listing_from_text(std::string_view info) {
  static constexpr JsonShape kEntryKeys[] = {{"id"}, {"url"}, {"webpage_url"}, {"title"}};
  static constexpr JsonShape kInfoKeys[] = {{"_type"}, {"title"}, {"entries", kEntryKeys}};
  auto parsed = parse_json_text(info, kInfoKeys);
  // Translators: the error that follows stays as yt-dlp or the system gives it.
  if (!parsed) return std::unexpected(tr("Could not read video details: ") + parsed.error());
  SourceListing listing;
  listing.title = text_of(find_key(*parsed, "title")).value_or(tr("Untitled video"));
  const Json* entries = find_key(*parsed, "entries");
  // A source with no entries array, such as a single video, gives its title and an empty list, not
  // an error.
  if (entries == nullptr || !entries->is_array()) return listing;
  listing.entries.reserve(entries->size());
  for (const Json& item : *entries) {
    auto url = text_of(find_key(item, "url"));
    // webpage_url stands in only when url is missing or not a string.
    if (!url) url = text_of(find_key(item, "webpage_url"));
    if (!url) continue;
    auto address = checked_url(*url);
    if (!address) continue;
    auto id = text_of(find_key(item, "id"));
    ListedEntry listed;
    // An empty id counts as none, or such entries would all share one key. The address is copied
    // here, before the next line moves it away.
    listed.key = id && !id->empty() ? *id : *address;
    listed.entry.url = std::move(*address);
    listed.entry.title = text_of(find_key(item, "title"));
    listing.entries.push_back(std::move(listed));
  }
  return listing;
}

std::expected<SourceListing, std::string> list_source(
    const std::filesystem::path& yt_dlp, std::string_view url, const AppSettings& settings,
    const std::function<void(ProbeHandle)>& started) {
  auto printed = run_probe(yt_dlp, url, settings, started);
  if (!printed) return std::unexpected(printed.error());
  return listing_from_text(*printed);
}

}  // namespace pellora
