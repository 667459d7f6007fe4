// SPDX-License-Identifier: GPL-3.0-or-later
// add_watch, remove_watch, check_watch.
#include "commands/commands.hpp"
#include "downloads/watches.hpp"

namespace pellora::commands {

// Both optional arguments have two layers: a malformed value is an error, an absent one takes its
// default.
CommandResult add_watch(const CommandContext& context, const Args& args) {
  auto url = args.required<std::string>("url");
  if (!url) return std::unexpected(url.error());
  auto options = args.required<DownloadOptions>("options");
  if (!options) return std::unexpected(options.error());
  auto every_hours = args.optional<std::uint64_t>("everyHours");
  if (!every_hours) return std::unexpected(every_hours.error());
  auto download_existing = args.optional<bool>("downloadExisting");
  if (!download_existing) return std::unexpected(download_existing.error());
  // Without everyHours the watch gets 6, and without downloadExisting it gets false. Defaults
  // replace only absent values, so an explicit 0 is passed on as 0.
  auto watch = downloads::add_watch(download_services(context), *url, *options,
                                    every_hours->value_or(6), download_existing->value_or(false));
  if (!watch) return std::unexpected(watch.error());
  return reply(*watch);
}

// Answers null on success; the removed watch is not sent back.
CommandResult remove_watch(const CommandContext& context, const Args& args) {
  auto id = args.required<std::string>("id");
  if (!id) return std::unexpected(id.error());
  if (auto removed = downloads::remove_watch(download_services(context), *id); !removed)
    return std::unexpected(removed.error());
  return reply_null();
}

// Runs the check within the command, so the answer waits for its result.
CommandResult check_watch(const CommandContext& context, const Args& args) {
  auto id = args.required<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto queued = downloads::check_watch(download_services(context), *id);
  if (!queued) return std::unexpected(queued.error());
  // A bare number is valid JSON, so no reply helper is needed: 3 queued gives the text 3. Nothing
  // queued is a success too and gives 0, distinct from an error.
  return std::to_string(*queued);
}

}  // namespace pellora::commands
