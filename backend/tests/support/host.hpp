// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace pellora::testing {

// Runs the headless host (build/bin/pellora-host) with `options`, feeds it the
// request lines, waits for it to end, and returns every line it printed,
// parsed. Requests are written to a file in `folder` first.
std::vector<Json> run_host(const std::vector<std::string>& options,
                           const std::vector<std::string>& requests,
                           const std::filesystem::path& folder);

// The answer line for one request id ({"id":..,"ok":..} or {"id":..,"error":..}).
Json answer_for(const std::vector<Json>& lines, const Json& id);

}  // namespace pellora::testing
