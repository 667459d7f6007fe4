// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/source_listing.hpp"

#include "core/i18n.hpp"
#include "core/json_text.hpp"
#include "core/process.hpp"
#include "core/utf8.hpp"
#include "inspection/inspection.hpp"
#include "tools/js_runtime.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {
namespace {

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
  if (entries == nullptr || !entries->is_array()) return listing;
  listing.entries.reserve(entries->size());
  for (const Json& item : *entries) {
    auto url = text_of(find_key(item, "url"));
    if (!url) url = text_of(find_key(item, "webpage_url"));
    if (!url) continue;
    auto address = checked_url(*url);
    if (!address) continue;
    auto id = text_of(find_key(item, "id"));
    ListedEntry listed;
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
  const auto address = checked_url(url);
  if (!address) return std::unexpected(address.error());
  auto child =
      ChildProcess::spawn(yt_dlp, probe_arguments(*address, settings, js_runtime_arguments(yt_dlp)),
                          {.new_process_group = true});
  // Translators: the error that follows stays as yt-dlp or the system gives it.
  if (!child) return std::unexpected(tr("Could not inspect this URL: ") + child.error());
  ChildOutput streams(*child);
  auto process = std::make_shared<Guarded<ChildProcess>>(std::move(*child));
  if (started) started(process);
  CapturedOutput run;
  run.status = streams.read_chunks(
      [&](OutputStream stream, std::string_view chunk) {
        (stream == OutputStream::out ? run.out : run.err).append(chunk);
      },
      [&] { return process->lock()->try_wait(); });
  if (!run.status.success())
    return std::unexpected(last_meaningful_line(decode_utf8_lossy(run.err)));
  return listing_from_text(run.out);
}

}  // namespace pellora
