// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace pellora {

// yt-dlp's JavaScript runtimes (its names), in its order of priority, with
// the oldest version of each that its current release accepts. Only Deno and
// Node are looked for.
struct JsRuntimeKind {
  std::string_view name;
  std::string_view label;
  std::string_view minimum;
};
inline constexpr std::array<JsRuntimeKind, 4> kJsRuntimes = {{
    {"deno", "Deno", "2.3.0"},
    {"node", "Node", "22.0.0"},
    {"quickjs", "QuickJS", "2023-12-09"},
    {"bun", "Bun", "1.2.11"},
}};

inline constexpr const char* kDenoFile = "deno";
std::filesystem::path managed_deno_path(const std::filesystem::path& data_dir);

struct FoundJsRuntime {
  std::string_view name;       // yt-dlp's
  std::string_view label;      // as the user reads it
  std::filesystem::path path;  // absolute
  std::string version;         // "2.9.6"
  bool managed = false;        // the copy in the data folder
  bool usable = false;         // at or above the minimum
};

struct JsRuntimeSearch {
  std::optional<FoundJsRuntime> usable;
  std::optional<FoundJsRuntime> too_old;  // the first one found below its minimum
  std::optional<std::string> refused;     // why the managed Deno was not run
};

// Looks, in this order, at the managed Deno in `data_dir` (unless refused,
// see inspect_managed_copy), `deno` on PATH and `node` on PATH. Each version is asked once per file
// identity; the first search runs each program once, so never call it on the UI thread.
JsRuntimeSearch find_js_runtime(const std::filesystem::path& data_dir);

// Whether this yt-dlp copy is new enough for "--js-runtimes" (its version,
// remembered beside it, 2025.11.12 or later).
bool takes_js_runtimes(const std::filesystem::path& yt_dlp);

// "--js-runtimes" "NAME:ABSOLUTE_PATH" for runs of the managed yt-dlp at
// `yt_dlp` (the managed Deno is looked for beside it), or nothing when the
// copy is too old or no runtime is usable.
std::vector<std::string> js_runtime_arguments(const std::filesystem::path& yt_dlp);

// What the settings screen shows about the runtime.
struct JsRuntimeStatus {
  bool usable = false;
  std::optional<std::string> name;     // the usable runtime, else the one too old
  std::optional<std::string> version;  // its version
  bool managed = false;
  std::string install_guide;
  bool operator==(const JsRuntimeStatus&) const = default;
};
JsRuntimeStatus js_runtime_status(const JsRuntimeSearch& search);
void write_json(JsonWriter& out, const JsRuntimeStatus& value);

}  // namespace pellora
