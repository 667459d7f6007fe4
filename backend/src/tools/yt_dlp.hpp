// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"
#include "core/http.hpp"
#include "records/records.hpp"
#include "tools/tool_version.hpp"

namespace pellora {

// Where the managed yt-dlp copy is fetched from. Tests point it at a local server.
struct ReleaseSource {
  std::string origin;   // scheme, host and port
  std::string ca_file;  // an extra trusted CA, or empty
  std::string proxy{};  // the proxy setting; "" for none
};
ReleaseSource default_release_source();

// The release file of the latest yt-dlp for Linux.
inline constexpr std::string_view kReleaseBinary = "yt-dlp_linux";

std::filesystem::path managed_yt_dlp_path(const std::filesystem::path& data_dir);

// The lower-case digest listed for `file` in a checksum list of
// "<hex digest>  <file name>" lines; a "*" before the name marks binary mode.
std::optional<std::string> listed_digest(std::string_view list, std::string_view file);

// The managed copy's path, fetched (and checked against the release's
// checksum list) first when absent or refused (another user's, or others may
// change it). A present copy costs one stat. Overlapping callers wait for one
// fetch instead of starting their own. With `events`, the fetch sends the
// "tool-progress" and "tool-refused" events of release_fetch.hpp. A fetch
// takes the release of `channel` (records.hpp), verified the same way.
std::expected<std::filesystem::path, std::string> ensure_binary(
    const std::filesystem::path& data_dir, const ReleaseSource& release,
    const HttpLimits& limits = {}, EventSink* events = nullptr,
    std::string_view channel = kStableChannel);

// installed_version, asked once per file identity of the copy and remembered
// in memory and in "<path>.version" beside it, so an unchanged copy is not run.
// A refused copy is never run and has no version.
std::optional<std::string> known_version(const std::filesystem::path& path);
// known_version as far as it needs no run of the copy.
VersionAtHand known_version_without_running(const std::filesystem::path& path);

// Lets the copy update itself within `channel`: "-U" on stable, "--update-to
// nightly" on nightly, and "--update-to stable" once for a copy that came
// from nightly; through `proxy` when it is not "". The error is the line the
// user reads.
std::expected<void, std::string> update_binary(const std::filesystem::path& path,
                                               std::string_view channel = kStableChannel,
                                               const std::string& proxy = {});

// yt-dlp's arguments for that update.
std::vector<std::string> update_arguments(const std::filesystem::path& path,
                                          std::string_view channel);

// yt-dlp's error output reduced to the one line the user reads.
std::string last_meaningful_line(std::string_view text);

// The last line of `text` that is not blank and that `skip` (given the line
// as it stands) does not pass over, trimmed; nothing if there is none.
std::optional<std::string_view> last_nonblank_line(std::string_view text,
                                                   bool (*skip)(std::string_view) = nullptr);

}  // namespace pellora
