// SPDX-License-Identifier: GPL-3.0-or-later
// start_download, start_downloads, pause_download, resume_download,
// delete_download, restore_download, delete_downloads, restore_downloads,
// pause_downloads, resume_downloads.
#include <fmt/format.h>

#include "commands/commands.hpp"
#include "core/debug_log.hpp"
#include "core/i18n.hpp"
#include "downloads/download_control.hpp"
#include "downloads/removals.hpp"
#include "inspection/download_options.hpp"
#include "inspection/inspection.hpp"
#include "store/store.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora::commands {
namespace {

// Each change of a record as the page hears of it, for G_MESSAGES_DEBUG.
class LoggedEvents : public EventSink {
 public:
  // The page sink must not be null: both emit methods call through it without a check, which is
  // why download_services wraps only a sink that is there.
  explicit LoggedEvents(std::shared_ptr<EventSink> page) : page_(std::move(page)) {}
  // The line is logged before the page gets it because the payload is moved on in the next step;
  // after that move its text can no longer be relied on.
  void emit(std::string_view event, std::string payload_json) override {
    log_debug(fmt::format("{} {}", event, payload_json));
    page_->emit(event, std::move(payload_json));
  }
  // The key goes on to the page but stays out of the log line, so progress lines of different keys
  // are told apart only by their payload.
  void emit_progress(std::string_view event, std::string_view key,
                     std::string payload_json) override {
    log_debug(fmt::format("{} {}", event, payload_json));
    page_->emit_progress(event, key, std::move(payload_json));
  }

 private:
  std::shared_ptr<EventSink> page_;
};

}  // namespace

// Builds a fresh bundle for each command. Without a sink the events stay null, and with debug
// output off the page's own sink is passed on unwrapped. G_MESSAGES_DEBUG is read anew on each
// call, so the choice holds for this one bundle.
downloads::Services download_services(const CommandContext& context) {
  auto events = context.events;
  if (events && debug_enabled()) events = std::make_shared<LoggedEvents>(std::move(events));
  // The callable captures copies of the data folder and the release, not the context, so it may
  // run after the command has returned and its context reference is gone.
  return {context.state, std::move(events), context.runtime,
          [data_dir = context.state->data_dir, release = context.release] {
            // Settings are loaded when the tool is asked for, not when the bundle is built, so a
            // proxy or channel saved in between already counts.
            const auto settings = load_settings(data_dir);
            // A second copy, because the captured release is const inside a lambda that is not
            // mutable.
            auto through_proxy = release;
            through_proxy.proxy = settings.proxy;
            return ensure_binary(data_dir, through_proxy, {}, nullptr, settings.yt_dlp_channel);
          }};
}

// Fails in two ways: the argument is missing or malformed, or its text names no known action. In
// both cases the earlier choice stays, since choose() is reached only with a valid action.
CommandResult set_when_done(const CommandContext& context, const Args& args) {
  auto name = args.required<std::string>("action");
  if (!name) return std::unexpected(name.error());
  auto action = when_done_action(*name);
  if (!action) return std::unexpected(tr("Choose nothing, quit, suspend or poweroff"));
  context.state->when_done->choose(*action);
  return reply_null();
}

// Arguments are read and checked before downloads::add is called, so a refused request adds no
// record. The first failure ends the command, and its text is the one the caller sees.
CommandResult start_download(const CommandContext& context, const Args& args) {
  auto url = args.required<std::string>("url");
  if (!url) return std::unexpected(url.error());
  auto options = args.required<DownloadOptions>("options");
  if (!options) return std::unexpected(options.error());
  // Two layers: the outer result fails when a preview is given but can't be read, the inner
  // optional is empty when none is given. Hence the double dereference further down.
  auto preview = args.optional<VideoPreview>("preview");
  if (!preview) return std::unexpected(preview.error());
  if (auto valid = validate_url(*url); !valid) return std::unexpected(valid.error());
  if (auto valid = validate_download_options(*options); !valid)
    return std::unexpected(valid.error());
  // The clip is held against the video's length only if a preview came along and knows its
  // duration; otherwise nullopt is passed and the check has to do without a length.
  if (auto valid =
          validate_clip_length(options->clip, *preview ? (*preview)->duration : std::nullopt);
      !valid)
    return std::unexpected(valid.error());
  auto record = downloads::add(download_services(context), *url, *options, *preview);
  if (!record) return std::unexpected(record.error());
  return reply(*record);
}

// One set of options and one folder serve the whole batch. An error counts places from 1: if the
// third address is bad, i is 2 and the text names item 3.
CommandResult start_downloads(const CommandContext& context, const Args& args) {
  auto items = args.required<std::vector<PlaylistEntry>>("items");
  if (!items) return std::unexpected(items.error());
  auto options = args.required<DownloadOptions>("options");
  if (!options) return std::unexpected(options.error());
  auto folder = args.optional<std::string>("folder");
  if (!folder) return std::unexpected(folder.error());
  // Tested before the loop, which would pass an empty list without complaint.
  if (items->empty()) return std::unexpected(tr("Nothing to download"));
  // The whole batch or nothing: one bad address fails it before any record.
  for (std::size_t i = 0; i < items->size(); ++i)
    if (auto valid = validate_url((*items)[i].url); !valid)
      // Translators: {0} is the place of an address in the list given, {1} what is wrong with it.
      return std::unexpected(fmt::format(fmt::runtime(tr("Item {0}: {1}")), i + 1, valid.error()));
  if (auto valid = validate_download_options(*options); !valid)
    return std::unexpected(valid.error());
  // The clip is shared by the whole batch, so no single video's length can be used and only the
  // length-free part of the check applies.
  if (auto valid = validate_clip_length(options->clip, std::nullopt); !valid)
    return std::unexpected(valid.error());
  // The items are moved away here, so the address checks must come first and nothing below may
  // read the list.
  auto added =
      downloads::add_many(download_services(context), std::move(*items), *options, *folder);
  if (!added) return std::unexpected(added.error());
  // This result already holds its answer as JSON text, so it is moved out as it stands instead of
  // going through reply().
  return std::move(added->json);
}

// Success is answered with null, not with a record as in resume_download, so a caller learns the
// new state some other way than from this answer.
CommandResult pause_download(const CommandContext& context, const Args& args) {
  auto id = args.required<std::string>("id");
  if (!id) return std::unexpected(id.error());
  if (auto paused = downloads::pause(download_services(context), *id); !paused)
    return std::unexpected(paused.error());
  return reply_null();
}

// The retries are forgotten before the resume is tried, so they stay forgotten even when the
// resume fails.
CommandResult resume_download(const CommandContext& context, const Args& args) {
  auto id = args.required<std::string>("id");
  if (!id) return std::unexpected(id.error());
  // The user's own try starts the automatic ones afresh.
  context.state->retries->forget(*id);
  auto record = downloads::resume(download_services(context), *id);
  if (!record) return std::unexpected(record.error());
  return reply(*record);
}

CommandResult delete_download(const CommandContext& context, const Args& args) {
  auto id = args.required<std::string>("id");
  if (!id) return std::unexpected(id.error());
  if (auto removed = downloads::remove(download_services(context), *id); !removed)
    return std::unexpected(removed.error());
  return reply_null();
}

// Answers with the restored record, while restore_downloads answers null for its list.
CommandResult restore_download(const CommandContext& context, const Args& args) {
  auto id = args.required<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto record = downloads::restore(download_services(context), *id);
  if (!record) return std::unexpected(record.error());
  return reply(*record);
}

// The list goes down in a single call, so there is one result for all ids: null, or one error text
// that stands for the whole call.
CommandResult delete_downloads(const CommandContext& context, const Args& args) {
  auto ids = args.required<std::vector<std::string>>("ids");
  if (!ids) return std::unexpected(ids.error());
  if (auto removed = downloads::remove_many(download_services(context), *ids); !removed)
    return std::unexpected(removed.error());
  return reply_null();
}

CommandResult restore_downloads(const CommandContext& context, const Args& args) {
  auto ids = args.required<std::vector<std::string>>("ids");
  if (!ids) return std::unexpected(ids.error());
  if (auto restored = downloads::restore_many(download_services(context), *ids); !restored)
    return std::unexpected(restored.error());
  return reply_null();
}

// Unlike the bulk delete and restore, this answers with what pause_many reports as changed.
CommandResult pause_downloads(const CommandContext& context, const Args& args) {
  auto ids = args.required<std::vector<std::string>>("ids");
  if (!ids) return std::unexpected(ids.error());
  auto changed = downloads::pause_many(download_services(context), *ids);
  if (!changed) return std::unexpected(changed.error());
  return reply(*changed);
}

CommandResult resume_downloads(const CommandContext& context, const Args& args) {
  auto ids = args.required<std::vector<std::string>>("ids");
  if (!ids) return std::unexpected(ids.error());
  // Done for the whole list before the first entry is resumed, so no resumed entry still carries
  // its old retries. An empty list skips the loop and still reaches resume_many.
  for (const auto& id : *ids) context.state->retries->forget(id);
  auto changed = downloads::resume_many(download_services(context), *ids);
  if (!changed) return std::unexpected(changed.error());
  return reply(*changed);
}

}  // namespace pellora::commands
