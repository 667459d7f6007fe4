// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/dispatcher.hpp"
#include "downloads/download_control.hpp"

// Each command lives in the module of its subsystem; the table in
// command_table.cpp maps the page's names to these functions.
namespace pellora::commands {

// Declares the handlers that command_table binds to the page's command names, in the three shapes
// a Command can hold. Those returning a CommandResult are called through run_guarded, which turns
// an exception into an error reply. Most of them run on the pool, with a copied context whose
// shared pointers still lead to the same state, events and probes.
CommandResult get_app_state(const CommandContext& context, const Args& args);
// Tried on the UI thread before get_app_state is queued, so it must not block. Returning nullopt,
// or throwing, sends the command to the pool, where get_app_state gives the answer.
std::optional<CommandResult> get_app_state_at_once(const CommandContext& context, const Args& args);
// The table marks this as sync: it runs on the UI thread, and the page has its answer before
// dispatch returns.
CommandResult save_settings(const CommandContext& context, const Args& args);
// Runs on the UI thread. dispatch hands respond over and sends no answer itself, so the page hears
// nothing until respond is called.
void choose_download_directory(const CommandContext& context, const Args& args, Respond respond);
CommandResult initialize_yt_dlp(const CommandContext& context, const Args& args);
CommandResult get_ffmpeg_status(const CommandContext& context, const Args& args);
CommandResult get_js_runtime_status(const CommandContext& context, const Args& args);
CommandResult provide_js_runtime(const CommandContext& context, const Args& args);
CommandResult get_video_preview(const CommandContext& context, const Args& args);
// Can reach a preview started by another command, because every copy of the context shares one
// PreviewProbes.
CommandResult cancel_video_preview(const CommandContext& context, const Args& args);

CommandResult start_download(const CommandContext& context, const Args& args);
CommandResult start_downloads(const CommandContext& context, const Args& args);
CommandResult pause_download(const CommandContext& context, const Args& args);
CommandResult resume_download(const CommandContext& context, const Args& args);
CommandResult delete_download(const CommandContext& context, const Args& args);
CommandResult restore_download(const CommandContext& context, const Args& args);
CommandResult delete_downloads(const CommandContext& context, const Args& args);
CommandResult restore_downloads(const CommandContext& context, const Args& args);
CommandResult get_browser_profiles(const CommandContext& context, const Args& args);
CommandResult get_browser_hosts(const CommandContext& context, const Args& args);
CommandResult pause_downloads(const CommandContext& context, const Args& args);

CommandResult set_when_done(const CommandContext& context, const Args& args);
CommandResult import_addresses(const CommandContext& context, const Args& args);
CommandResult export_history(const CommandContext& context, const Args& args);
void choose_import_file(const CommandContext& context, const Args& args, Respond respond);
void choose_export_file(const CommandContext& context, const Args& args, Respond respond);
CommandResult resume_downloads(const CommandContext& context, const Args& args);

// The release source with the proxy the settings name now.
ReleaseSource release_source(const CommandContext& context);
CommandResult add_watch(const CommandContext& context, const Args& args);
CommandResult remove_watch(const CommandContext& context, const Args& args);
CommandResult check_watch(const CommandContext& context, const Args& args);

// What the downloads layer needs of a command's context.
downloads::Services download_services(const CommandContext& context);

}  // namespace pellora::commands
