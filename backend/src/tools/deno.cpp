// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/deno.hpp"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <mutex>

#include "core/files.hpp"
#include "core/i18n.hpp"
#include "core/zip_archive.hpp"
#include "tools/release_fetch.hpp"

namespace pellora {
namespace {

// Where Deno's latest release files sit below the release origin.
constexpr std::string_view kDenoReleaseFolder = "/denoland/deno/releases/latest/download/";

// Downloads the Deno build for this processor into the data folder when yt-dlp could use a
// JavaScript runtime and none is usable. provide_js_runtime holds this mutex through its search,
// the install and a second search, so a waiting caller searches only after the first has finished.
// install_deno does not take the mutex itself, so a direct call is not serialised with the others.
std::mutex provide_lock;

// The release zip for a machine: "deno-x86_64-unknown-linux-gnu.zip".
std::expected<std::string, std::string> deno_release_file(std::string_view machine) {
  if (machine == "x86_64" || machine == "aarch64")
    return "deno-" + std::string(machine) + "-unknown-linux-gnu.zip";
  if (machine == "arm64") return std::string("deno-aarch64-unknown-linux-gnu.zip");
  // Translators: {} is the machine's processor type, as in "riscv64".
  return std::unexpected(
      fmt::format(fmt::runtime(tr("Deno offers no build for this machine ({})")), machine));
}

// Fetches the latest Deno for `machine`, checks the zip against the
// release's "<zip>.sha256sum", and installs its "deno" as the managed copy.
// With `events`, the fetch sends "tool-progress" for "deno".
std::expected<std::filesystem::path, std::string> install_deno(
    const std::filesystem::path& data_dir, const ReleaseSource& release, const HttpLimits& limits,
    std::string_view machine, EventSink* events) {
  auto zip = deno_release_file(machine);
  if (!zip) return std::unexpected(zip.error());
  const std::string list = *zip + ".sha256sum";
  if (auto made = create_private_folder(data_dir); !made) return std::unexpected(made.error());
  const ReleaseFile file{"Deno", release_address(release.origin, kDenoReleaseFolder, *zip),
                         release_address(release.origin, kDenoReleaseFolder, list), list, *zip};
  auto body = fetch_verified(
      file, HttpOptions{release.ca_file, limits, tool_progress(events, "deno"), release.proxy});
  if (!body) return std::unexpected(body.error());
  const auto managed = managed_deno_path(data_dir);
  auto installed = install_executable(
      managed, [&](const std::filesystem::path& temporary) -> std::expected<void, std::string> {
        auto unpacked = extract_zip_entry(*body, kDenoFile, temporary);
        if (!unpacked)
          // Translators: the error that follows stays as yt-dlp or the system gives it.
          return std::unexpected(tr("Could not unpack the Deno download: ") + unpacked.error());
        return unpacked;
      });
  if (!installed) return std::unexpected(installed.error());
  return managed;
}

}  // namespace

std::string machine_name() {
  struct utsname name {};
  // "unknown" matches no build, so a failed uname ends in deno_release_file's error.
  if (::uname(&name) != 0) return "unknown";
  return name.machine;
}

std::expected<JsRuntimeStatus, std::string> provide_js_runtime(
    const std::filesystem::path& data_dir, const ReleaseSource& release, const HttpLimits& limits,
    std::string_view machine, EventSink* events) {
  std::lock_guard lock(provide_lock);
  auto search = find_js_runtime(data_dir);
  if (search.refused) send_tool_refusal(events, "deno", *search.refused);
  // yt-dlp's version matters only when no runtime is usable. If it is too old to take one, the
  // status returned says "not usable", and that is not an error.
  if (search.usable || !takes_js_runtimes(managed_yt_dlp_path(data_dir)))
    return js_runtime_status(search);
  if (auto installed = install_deno(data_dir, release, limits, machine, events); !installed)
    return std::unexpected(installed.error());
  search = find_js_runtime(data_dir);
  // The managed copy is looked at first, so a usable runtime from PATH here means that the new
  // copy was refused, gave no version or is too old. That counts as a failure even though a
  // runtime was found.
  if (!search.usable || !search.usable->managed)
    return std::unexpected(tr("The downloaded Deno does not run on this machine"));
  return js_runtime_status(search);
}

}  // namespace pellora
