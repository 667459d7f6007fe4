// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>

#include "commands/commands.hpp"

namespace pellora {

std::span<const Command> command_table() {
  using enum CommandMode;
  static constexpr std::array kCommands = {
      // Background: they may wait for yt-dlp or FFmpeg, never on the UI thread.
      // get_app_state answers at once when the copy's version is already known.
      Command{"get_app_state", background, commands::get_app_state,
              commands::get_app_state_at_once},
      Command{"save_settings", sync, commands::save_settings},
      // Answered when the user closes the folder picker.
      Command{"choose_download_directory", later, nullptr, nullptr,
              commands::choose_download_directory},
      Command{"get_browser_profiles", background, commands::get_browser_profiles},
      Command{"get_browser_hosts", background, commands::get_browser_hosts},
      Command{"initialize_yt_dlp", background, commands::initialize_yt_dlp},
      Command{"get_ffmpeg_status", background, commands::get_ffmpeg_status},
      Command{"get_js_runtime_status", background, commands::get_js_runtime_status},
      Command{"provide_js_runtime", background, commands::provide_js_runtime},
      Command{"get_video_preview", background, commands::get_video_preview},
      Command{"cancel_video_preview", background, commands::cancel_video_preview},
      Command{"start_download", background, commands::start_download},
      Command{"start_downloads", background, commands::start_downloads},
      // A queued entry's pause is synced to the history file.
      Command{"pause_download", background, commands::pause_download},
      Command{"resume_download", background, commands::resume_download},
      // In the background so that its answer reaches the page after every
      // event the download's worker sent before the removal.
      Command{"delete_download", background, commands::delete_download},
      Command{"restore_download", background, commands::restore_download},
      Command{"delete_downloads", background, commands::delete_downloads},
      Command{"restore_downloads", background, commands::restore_downloads},
      Command{"pause_downloads", background, commands::pause_downloads},
      Command{"resume_downloads", background, commands::resume_downloads},
      Command{"set_when_done", background, commands::set_when_done},
      // Lists of addresses in, the history out; the choosers answer when closed.
      Command{"import_addresses", background, commands::import_addresses},
      Command{"export_history", background, commands::export_history},
      Command{"choose_import_file", later, nullptr, nullptr, commands::choose_import_file},
      Command{"choose_export_file", later, nullptr, nullptr, commands::choose_export_file},
      // Each lists its source with yt-dlp, or writes the watches file.
      Command{"add_watch", background, commands::add_watch},
      Command{"remove_watch", background, commands::remove_watch},
      Command{"check_watch", background, commands::check_watch},
  };
  return kCommands;
}

}  // namespace pellora
