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

// The machine name as uname gives it ("x86_64", "aarch64").
std::string machine_name();

// The background step after yt-dlp's setup: when no runtime is usable and
// the managed yt-dlp takes one, fetch Deno (over a refused managed copy,
// which "tool-refused" reports). One at a time process-wide; a caller that
// waited finds the copy the first one installed.
std::expected<JsRuntimeStatus, std::string> provide_js_runtime(
    const std::filesystem::path& data_dir, const ReleaseSource& release,
    const HttpLimits& limits = {}, std::string_view machine = machine_name(),
    EventSink* events = nullptr);

}  // namespace pellora
