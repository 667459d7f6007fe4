// SPDX-License-Identifier: GPL-3.0-or-later
// get_video_preview, cancel_video_preview.
#include "commands/commands.hpp"
#include "core/i18n.hpp"
#include "inspection/inspection.hpp"
#include "store/store.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora::commands {

// Each return after probes.enter() passes through probes.leave() exactly once, and a new return
// must do the same. Address errors return earlier, when there is no run to leave.
CommandResult get_video_preview(const CommandContext& context, const Args& args) {
  const auto url = args.required<std::string>("url");
  if (!url) return std::unexpected(url.error());
  if (auto valid = validate_url(*url); !valid) return std::unexpected(valid.error());
  const std::filesystem::path data_dir = context.state->data_dir;
  PreviewProbes& probes = *context.probes;
  // Entered before the tool is ensured, so that a cancel arriving during that step also belongs to
  // this run.
  auto run = probes.enter(*url);
  // No copy kept: a cookie setting changed a moment ago must already count.
  const AppSettings settings = load_settings(data_dir);
  auto release = context.release;
  release.proxy = settings.proxy;
  const auto yt_dlp =
      ensure_binary(data_dir, release, {}, context.events.get(), settings.yt_dlp_channel);
  if (!yt_dlp) {
    if (probes.leave(run)) return std::unexpected(std::string(kPreviewCancelled));
    return std::unexpected(yt_dlp.error());
  }
  // The callback captures locals by reference, so it is valid only while probe_video runs. It ties
  // the started process to this run.
  const auto preview = probe_video(*yt_dlp, *url, settings,
                                   [&](ProbeHandle process) { probes.started(run, process); });
  // Asked before the preview is looked at: a cancelled run reports the cancel, whether the probe
  // failed or still finished.
  if (probes.leave(run)) return std::unexpected(std::string(kPreviewCancelled));
  if (!preview) return std::unexpected(preview.error());
  return reply(*preview);
}

// The run is found by address, so the text must be the one given to get_video_preview. The answer
// is null whether or not a run was there.
CommandResult cancel_video_preview(const CommandContext& context, const Args& args) {
  const auto url = args.required<std::string>("url");
  if (!url) return std::unexpected(url.error());
  context.probes->cancel(*url);
  return reply_null();
}

}  // namespace pellora::commands
