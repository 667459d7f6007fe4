// initialize_yt_dlp, get_ffmpeg_status, get_js_runtime_status, provide_js_runtime.
#include "commands/commands.hpp"
#include "tools/deno.hpp"
#include "tools/ffmpeg.hpp"
#include "tools/js_runtime.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora::commands {

CommandResult initialize_yt_dlp(const CommandContext& context, const Args& args) {
  auto check_for_update = args.required<bool>("checkForUpdate");
  if (!check_for_update) return std::unexpected(check_for_update.error());
  const std::filesystem::path data_dir = context.state->data_dir;
  auto path = ensure_binary(data_dir, context.release);
  if (!path) return std::unexpected(path.error());
  if (*check_for_update) {
    if (auto updated = update_binary(*path); !updated) return std::unexpected(updated.error());
  }
  auto version = known_version(*path);
  if (!version) return std::unexpected("Could not read the yt-dlp version");
  return reply_text(*version);
}

CommandResult get_ffmpeg_status(const CommandContext&, const Args&) {
  return reply(ffmpeg_status());
}

CommandResult get_js_runtime_status(const CommandContext& context, const Args&) {
  return reply(js_runtime_status(find_js_runtime(context.state->data_dir)));
}

CommandResult provide_js_runtime(const CommandContext& context, const Args&) {
  auto status = pellora::provide_js_runtime(context.state->data_dir, context.release);
  if (!status) return std::unexpected(status.error());
  return reply(*status);
}

}  // namespace pellora::commands
