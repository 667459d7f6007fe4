// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/js_runtime.hpp"

#include <fmt/format.h>

#include "core/i18n.hpp"
#include "core/process.hpp"
#include "core/utf8.hpp"
#include "tools/release_fetch.hpp"
#include "tools/tool_version.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {
namespace {

// The first yt-dlp release that takes "--js-runtimes"; older ones refuse it.
constexpr std::string_view kFirstYtDlpWithJsRuntimes = "2025.11.12";

// Returns a reference into the constexpr table, so the name and label views taken from it never
// dangle. An unknown name falls back to the first entry; the callers below pass only "deno" and
// "node".
const JsRuntimeKind& kind(std::string_view name) {
  for (const auto& known : kJsRuntimes)
    if (known.name == name) return known;
  return kJsRuntimes.front();
}

// Nothing when the program gives no version or its answer holds no version token. A runtime below
// its minimum still comes back, with usable false: Node answering "v20.11.0" gives "20.11.0",
// which is under 22.0.0.
std::optional<FoundJsRuntime> examine(std::string_view name, const std::filesystem::path& program,
                                      bool managed,
                                      const std::optional<std::filesystem::path>& memo) {
  auto line = remembered_version(
      program, [](const std::filesystem::path& path) { return command_version(path, "--version"); },
      memo);
  if (!line) return std::nullopt;
  auto version = version_token(*line);
  if (!version) return std::nullopt;
  const auto& known = kind(name);
  return FoundJsRuntime{known.name, known.label, std::filesystem::absolute(program),
                        *version,   managed,     version_at_least(*version, known.minimum)};
}

}  // namespace

std::filesystem::path managed_deno_path(const std::filesystem::path& data_dir) {
  return data_dir / kDenoFile;
}

JsRuntimeSearch find_js_runtime(const std::filesystem::path& data_dir) {
  JsRuntimeSearch search;
  // True ends the search. A runtime that is too old returns false, so a usable one further down
  // the order can still win.
  auto consider = [&](std::optional<FoundJsRuntime> found) {
    if (!found) return false;
    if (found->usable) {
      search.usable = std::move(found);
      return true;
    }
    // Only the first runtime below its minimum is kept; later ones do not replace it.
    if (!search.too_old) search.too_old = std::move(found);
    return false;
  };
  const auto managed = managed_deno_path(data_dir);
  // Must come before examine, which may run the file. A missing copy has no refusal and drops out
  // in examine, where its identity cannot be read.
  search.refused = inspect_managed_copy(managed, "Deno").refusal;
  // Only the managed copy gets a memo file; programs on PATH are remembered just for the life of
  // the process.
  if (!search.refused && consider(examine("deno", managed, true, data_dir / "deno.version")))
    return search;
  for (std::string_view name : {"deno", "node"}) {
    auto program = find_program(std::string(name));
    if (program && consider(examine(name, *program, false, std::nullopt))) return search;
  }
  return search;
}

bool takes_js_runtimes(const std::filesystem::path& yt_dlp) {
  auto version = known_version(yt_dlp);
  // An unknown version counts as too old, so the option is not passed on a guess.
  return version && version_at_least(*version, kFirstYtDlpWithJsRuntimes);
}

std::vector<std::string> js_runtime_arguments(const std::filesystem::path& yt_dlp) {
  // The runtime first: with none usable (most machines before the managed
  // Deno arrives) yt-dlp is not asked for its version at all.
  auto search = find_js_runtime(yt_dlp.parent_path());
  if (!search.usable || !takes_js_runtimes(yt_dlp)) return {};
  // One argument joins name and path, as in "deno:/usr/bin/deno".
  return {"--js-runtimes", fmt::format("{}:{}", search.usable->name,
                                       decode_utf8_lossy(search.usable->path.native()))};
}

JsRuntimeStatus js_runtime_status(const JsRuntimeSearch& search) {
  JsRuntimeStatus status;
  // With nothing usable, the runtime that is too old is shown with usable false; with neither,
  // name and version stay empty.
  const auto& shown = search.usable ? search.usable : search.too_old;
  if (shown) {
    status.usable = shown->usable;
    status.name = std::string(shown->label);
    status.version = shown->version;
    status.managed = shown->managed;
  }
  // Filled in even when a runtime is usable. Entries 0 and 1 must stay Deno and Node, the two that
  // find_js_runtime looks for.
  status.install_guide = fmt::format(
      // Translators: the settings screen's guide to a JavaScript runtime: {0} and {2} are program
      // names (Deno, Node), {1} and {3} their least versions.
      fmt::runtime(tr("yt-dlp needs {0} {1} or newer, or {2} {3} or newer, to read YouTube's "
                      "pages. Pellora fetches Deno by itself once yt-dlp is ready; to use your "
                      "own, install one of them and check again.")),
      kJsRuntimes[0].label, kJsRuntimes[0].minimum, kJsRuntimes[1].label, kJsRuntimes[1].minimum);
  return status;
}

void write_json(JsonWriter& out, const JsRuntimeStatus& s) {
  out.begin_object();
  out.field("usable", s.usable);
  out.field("name", s.name);
  out.field("version", s.version);
  out.field("managed", s.managed);
  out.field("installGuide", s.install_guide);
  out.end_object();
}

}  // namespace pellora
