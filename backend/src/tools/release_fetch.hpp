// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/http.hpp"

namespace pellora {

// One file of a release and the checksum list published beside it.
struct ReleaseFile {
  std::string_view label;      // the tool as the user knows it: "yt-dlp", "Deno"
  std::string address;         // the file
  std::string checksums;       // the checksum list
  std::string_view list_name;  // the list's file name, for messages
  std::string_view file_name;  // the name the list gives the file
};

// origin + folder + file, without a doubled "/".
std::string release_address(std::string_view origin, std::string_view folder,
                            std::string_view file);

// The file's bytes once its SHA-256 digest matches the list's; only the
// file's own transfer reports `options.on_percent`. Errors are whole texts for
// the user: "Could not download <label>: …", "Could not read the <label>
// download: …", "Could not verify the <label> download: …".
std::expected<std::string, std::string> fetch_verified(const ReleaseFile& file,
                                                       const HttpOptions& options);

// Makes `target` an executable (0755) in one step: `fill` writes a
// temporary file beside it ("<target>.download"), which is then renamed over
// the target, so nobody ever runs a half-written copy. Errors are system error
// texts or `fill`'s own; a failed step leaves the temporary file behind.
std::expected<void, std::string> install_executable(
    const std::filesystem::path& target,
    const std::function<std::expected<void, std::string>(const std::filesystem::path&)>& fill);

// What is at a managed copy's path. Pellora never runs a copy that another
// user owns or that others may change: `refusal` then says so in one line.
struct ManagedCopy {
  bool present = false;
  std::optional<std::string> refusal;
};
ManagedCopy inspect_managed_copy(const std::filesystem::path& path, std::string_view label);

// The page's events about a managed tool ("yt-dlp" or "deno"): "tool-progress"
// {"tool", "percent"} for each new whole percent of its fetch, and
// "tool-refused" {"tool", "text"} when a copy is not run. Nothing is sent
// without a sink.
std::function<void(int percent)> tool_progress(EventSink* events, std::string_view tool);
void send_tool_refusal(EventSink* events, std::string_view tool, const std::string& text);

}  // namespace pellora
