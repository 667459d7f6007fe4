/*
 * Builds the shared state from the history on disk and answers the page's first request with
 * settings, downloads and yt-dlp version. Settings and version are looked up on each request,
 * while the downloads come from the list in memory.
 */
#include "app/app_state.hpp"

#include "app/commands.hpp"
#include "app/store.hpp"
#include "app/yt_dlp.hpp"

namespace pellora {

std::shared_ptr<AppState> create_state() { return create_state(data_folder()); }

std::shared_ptr<AppState> create_state(const std::filesystem::path& data_dir) {
  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  *state->downloads->lock() = read_history(data_dir);
  return state;
}

}  // namespace pellora

namespace pellora::commands {

CommandResult get_app_state(const CommandContext& context, const Args&) {
  const auto& state = *context.state;
  InitialAppState initial;
  initial.settings = load_settings(state.data_dir);
  {
    // A broken lock leaves the list empty instead of failing the reply. The block releases the
    // lock before the version check, which may wait for a process.
    auto downloads = state.downloads->lock();
    if (!downloads.broken()) initial.downloads = *downloads;
  }
  initial.yt_dlp_version = installed_version(managed_yt_dlp_path(state.data_dir));
  return reply(initial);
}

}  // namespace pellora::commands
