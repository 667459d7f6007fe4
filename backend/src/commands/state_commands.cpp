// SPDX-License-Identifier: GPL-3.0-or-later
// get_app_state, save_settings, choose_download_directory, get_browser_profiles,
// get_browser_hosts.
#include <cstdlib>

#include "commands/commands.hpp"
#include "core/i18n.hpp"
#include "core/json.hpp"
#include "downloads/session.hpp"
#include "downloads/watches.hpp"
#include "inspection/browser_hosts.hpp"
#include "inspection/browser_profiles.hpp"
#include "store/store.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora::commands {

namespace {

CommandResult app_state_reply(const AppState& state, std::optional<std::string> version) {
  InitialAppState initial;
  initial.settings = load_settings(state.data_dir);
  initial.yt_dlp_version = std::move(version);
  initial.desktop_language = desktop_language();
  const auto watches = downloads::current_watches(state);
  initial.watches = &watches;
  // Written from the list itself under its lock: a long history is megabytes.
  auto downloads = state.downloads->lock();
  if (!downloads.broken()) initial.downloads = *downloads;
  return reply(initial);
}

}  // namespace

CommandResult get_app_state(const CommandContext& context, const Args&) {
  const auto& state = *context.state;
  return app_state_reply(state, known_version(managed_yt_dlp_path(state.data_dir)));
}

std::optional<CommandResult> get_app_state_at_once(const CommandContext& context, const Args&) {
  const auto& state = *context.state;
  // The history is read at a lower priority: the UI thread never waits for it.
  if (!state.downloads->ready()) return std::nullopt;
  auto version = known_version_without_running(managed_yt_dlp_path(state.data_dir));
  if (version.needs_run) return std::nullopt;
  return app_state_reply(state, std::move(version.version));
}

CommandResult save_settings(const CommandContext& context, const Args& args) {
  auto settings = args.required<AppSettings>("settings");
  if (!settings) return std::unexpected(settings.error());
  if (settings->max_concurrent_downloads < 1 || settings->max_concurrent_downloads > 10)
    return std::unexpected(tr("Choose from 1 to 10 downloads at once"));
  if (settings->speed_limit_kib > 1000000)
    return std::unexpected(tr("Enter a speed limit from 0 to 1000000 KiB/s"));
  if (auto saved = pellora::save_settings(context.state->data_dir, *settings); !saved)
    return std::unexpected(saved.error());
  // From this answer on, the native texts speak the language the page now shows.
  use_language(settings->language);
  // A raised limit starts waiting entries at once; a lowered one lets the
  // running ones finish.
  downloads::continue_queue(download_services(context));
  return reply_null();
}

void choose_download_directory(const CommandContext& context, const Args&, Respond respond) {
  if (!context.choose_folder) return respond(reply_null());
  context.choose_folder([respond = std::move(respond)](std::optional<std::string> folder) {
    respond(reply_optional_text(folder));
  });
}

CommandResult get_browser_profiles(const CommandContext&, const Args&) {
  auto home = home_folder();
  if (!home) return std::string("[]");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ProfileFolders folders{*home, config != nullptr && config[0] == '/'
                                    ? std::filesystem::path(config)
                                    : *home / ".config"};
  return Json(browsers_with_profiles(folders)).dump();
}

CommandResult get_browser_hosts(const CommandContext&, const Args&) {
  auto home = home_folder();
  if (!home) return std::string("[]");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  HostFolders folders{*home, config != nullptr && config[0] == '/' ? std::filesystem::path(config)
                                                                   : *home / ".config"};
  return Json(browsers_with_host(folders)).dump();
}

}  // namespace pellora::commands
