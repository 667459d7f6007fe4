// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "inspection/preview_probes.hpp"
#include "records/records.hpp"

namespace pellora {

// The one gate for addresses from the page, parsed by the rules the web view
// uses so that both sides agree; the error is the text the page shows.
std::expected<void, std::string> validate_url(std::string_view url);

// The address as yt-dlp is given it: the parser's serialisation of an http or
// https address, which holds no control character and no space, so that
// nothing of what follows a line break can reach yt-dlp's own output as a
// line of its own. The error is validate_url's.
std::expected<std::string, std::string> checked_url(std::string_view url);

// A name to show for a download started without a preview, until yt-dlp
// reports the real title.
std::string display_title(std::string_view url);
// The title yt-dlp gives a file it knows by its address alone: the last path
// segment without its extension, percent-decoded; "" when there is none.
std::string address_title(std::string_view url);

// yt-dlp's metadata-only run for an address as checked_url gives it; the "--"
// keeps any text from being read as an option. `js_runtime` is the
// "--js-runtimes" pair for this copy, or empty.
std::vector<std::string> probe_arguments(std::string_view address, const AppSettings& settings,
                                         const std::vector<std::string>& js_runtime = {});

// Extractors leave keys out or type them oddly, and a preview with a default
// title is still worth showing, so odd fields fall back instead of failing.
VideoPreview preview_from_info(const Json& info);
// The same from yt-dlp's output, of which only what it reads is kept.
std::expected<VideoPreview, std::string> preview_from_text(std::string_view info);

// Runs yt-dlp's probe of `url` to its end: what it printed on standard
// output, or the line the user reads (with no proxy password in it).
std::expected<std::string, std::string> run_probe(
    const std::filesystem::path& yt_dlp, std::string_view url, const AppSettings& settings,
    const std::function<void(ProbeHandle)>& started = {});

// Runs yt-dlp once for checked_url's form of `url` (its error, before
// anything runs, when there is none); when yt-dlp fails, its own last error
// line is the message.
// Runs yt-dlp in a process group of its own, handed to `started` (which may
// stop it from another thread) as soon as it runs.
std::expected<VideoPreview, std::string> probe_video(
    const std::filesystem::path& yt_dlp, std::string_view url, const AppSettings& settings,
    const std::function<void(ProbeHandle)>& started = {});

}  // namespace pellora
