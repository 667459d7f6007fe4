// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/http.hpp"
#include "tools/js_runtime.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {

// Where Deno's latest release files sit below the release origin.
inline constexpr std::string_view kDenoReleaseFolder = "/denoland/deno/releases/latest/download/";

// The machine name as uname gives it ("x86_64", "aarch64").
std::string machine_name();

// The release zip for a machine: "deno-x86_64-unknown-linux-gnu.zip".
std::expected<std::string, std::string> deno_release_file(std::string_view machine);

// Fetches the latest Deno for `machine`, checks the zip against the
// release's "<zip>.sha256sum", and installs its "deno" as the managed copy.
// Texts: "Could not download Deno: …", "Could not read the Deno download: …",
// "Could not verify the Deno download: …", "Could not unpack the Deno
// download: …".
// With `events`, the fetch sends "tool-progress" for "deno".
std::expected<std::filesystem::path, std::string> install_deno(
    const std::filesystem::path& data_dir, const ReleaseSource& release,
    const HttpLimits& limits = {}, std::string_view machine = machine_name(),
    EventSink* events = nullptr);

// The background step after yt-dlp's setup: when no runtime is usable and
// the managed yt-dlp takes one, fetch Deno (over a refused managed copy,
// which "tool-refused" reports). One at a time process-wide; a caller that
// waited finds the copy the first one installed.
std::expected<JsRuntimeStatus, std::string> provide_js_runtime(
    const std::filesystem::path& data_dir, const ReleaseSource& release,
    const HttpLimits& limits = {}, std::string_view machine = machine_name(),
    EventSink* events = nullptr);

}  // namespace pellora
