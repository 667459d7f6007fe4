// SPDX-License-Identifier: GPL-3.0-or-later
// initialize_yt_dlp, get_ffmpeg_status, get_js_runtime_status, provide_js_runtime.
#include "commands/commands.hpp"
#include "core/i18n.hpp"
#include "store/store.hpp"
#include "tools/deno.hpp"
#include "tools/error_kind.hpp"
#include "tools/ffmpeg.hpp"
#include "tools/js_runtime.hpp"
#include "tools/release_fetch.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora::commands {

// Works on a copy, as the context is const, and reads the proxy from the saved settings on each
// call, so a changed proxy holds from the next command on.
ReleaseSource release_source(const CommandContext& context) {
  auto release = context.release;
  release.proxy = load_settings(context.state->data_dir).proxy;
  return release;
}

// The order matters: a copy of the tool is ensured first, then updated if asked, and its version
// read last, so the answer names the version after the update. With checkForUpdate false the
// middle step is skipped.
CommandResult initialize_yt_dlp(const CommandContext& context, const Args& args) {
  auto check_for_update = args.required<bool>("checkForUpdate");
  if (!check_for_update) return std::unexpected(check_for_update.error());
  const std::filesystem::path data_dir = context.state->data_dir;
  const auto release = release_source(context);
  const std::string channel = load_settings(data_dir).yt_dlp_channel;
  auto path = ensure_binary(data_dir, release, {}, context.events.get(), channel);
  if (!path) return std::unexpected(path.error());
  if (*check_for_update) {
    // Uses the same channel and proxy as the step that ensured the copy. Only a network error lets
    // the command go on; other kinds end it with their text.
    if (auto updated = update_binary(*path, channel, release.proxy); !updated) {
      // Offline is no fault: the copy at hand stands, and the page asks
      // again when the network returns.
      if (error_kind(updated.error()) != kErrorNetwork) return std::unexpected(updated.error());
      // The sink may be null; the command then goes on without telling the page.
      if (context.events) context.events->emit("tool-offline", R"({"tool":"yt-dlp"})");
    }
  }
  auto version = known_version(*path);
  if (!version) return std::unexpected(tr("Could not read the yt-dlp version"));
  return reply_text(*version);
}

CommandResult get_ffmpeg_status(const CommandContext&, const Args&) {
  return reply(ffmpeg_status());
}

// A refusal and a status don't exclude each other: the refusal is sent as an event, and the status
// is still the answer.
CommandResult get_js_runtime_status(const CommandContext& context, const Args&) {
  auto search = find_js_runtime(context.state->data_dir);
  if (search.refused) send_tool_refusal(context.events.get(), "deno", *search.refused);
  return reply(js_runtime_status(search));
}

// Reads the proxy through release_source, and unlike get_js_runtime_status can fail, in which case
// the error text is the answer.
CommandResult provide_js_runtime(const CommandContext& context, const Args&) {
  auto status = pellora::provide_js_runtime(context.state->data_dir, release_source(context), {},
                                            machine_name(), context.events.get());
  if (!status) return std::unexpected(status.error());
  return reply(*status);
}

}  // namespace pellora::commands
