// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/release_fetch.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/errors.hpp"
#include "core/i18n.hpp"
#include "core/json.hpp"
#include "core/sha256.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {

std::string release_address(std::string_view origin, std::string_view folder,
                            std::string_view file) {
  while (origin.ends_with('/')) origin.remove_suffix(1);
  std::string address(origin);
  address += folder;
  address += file;
  return address;
}

namespace {

std::expected<void, std::string> verify(std::string_view body, const ReleaseFile& file,
                                        const HttpOptions& options) {
  HttpOptions list_options = options;
  list_options.on_percent = nullptr;
  auto list = http_get(file.checksums, list_options);
  if (!list) return std::unexpected(list.error().description);
  auto expected = listed_digest(list->body, file.file_name);
  if (!expected)
    return std::unexpected(fmt::format(
        // Translators: follows "Could not verify the … download: "; {0} is a list of checksums, {1}
        // a file name.
        fmt::runtime(tr("{0} has no entry for {1}")), file.list_name, file.file_name));
  if (sha256_hex(body) != *expected)
    return std::unexpected(fmt::format(
        // Translators: follows "Could not verify the … download: "; {0} is a file name, {1} a list
        // of checksums.
        fmt::runtime(tr("the SHA-256 digest of {0} differs from the one in {1}")), file.file_name,
        file.list_name));
  return {};
}

}  // namespace

std::expected<std::string, std::string> fetch_verified(const ReleaseFile& file,
                                                       const HttpOptions& options) {
  auto download = http_get(file.address, options);
  if (!download) {
    bool got_response = download.error().stage == HttpFailure::Stage::body;
    // Translators: {} is the tool fetched (yt-dlp or Deno); the error that follows stays as the
    // system gives it.
    return std::unexpected(
        (got_response
             ? fmt::format(fmt::runtime(tr("Could not read the {} download: ")), file.label)
             : fmt::format(fmt::runtime(tr("Could not download {}: ")), file.label)) +
        download.error().description);
  }
  if (auto verified = verify(download->body, file, options); !verified)
    return std::unexpected(
        // Translators: {} is the tool fetched (yt-dlp or Deno); the reason follows.
        fmt::format(fmt::runtime(tr("Could not verify the {} download: ")), file.label) +
        verified.error());
  return std::move(download->body);
}

std::expected<void, std::string> install_executable(
    const std::filesystem::path& target,
    const std::function<std::expected<void, std::string>(const std::filesystem::path&)>& fill) {
  auto temporary = target;
  temporary += ".download";
  if (auto filled = fill(temporary); !filled) return filled;
  if (::chmod(temporary.c_str(), 0755) != 0) return std::unexpected(system_error_text(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return std::unexpected(system_error_text(errno));
  return {};
}

ManagedCopy inspect_managed_copy(const std::filesystem::path& path, std::string_view label) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  const char* why = nullptr;
  if (info.st_uid != ::geteuid())
    // Translators: {} is the tool (yt-dlp or Deno) that Pellora keeps in its data folder.
    why = tr("Pellora did not run the {} in its data folder: another user owns it");
  else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    // Translators: {} is the tool (yt-dlp or Deno) that Pellora keeps in its data folder.
    why = tr("Pellora did not run the {} in its data folder: other users can change it");
  if (why == nullptr) return {.present = true, .refusal = std::nullopt};
  return {.present = true, .refusal = fmt::format(fmt::runtime(why), label)};
}

std::function<void(int percent)> tool_progress(EventSink* events, std::string_view tool) {
  if (events == nullptr) return nullptr;
  return [events, tool = std::string(tool)](int percent) {
    JsonWriter out;
    out.begin_object();
    out.field("tool", tool);
    out.field("percent", static_cast<std::uint64_t>(percent));
    out.end_object();
    events->emit("tool-progress", out.take());
  };
}

void send_tool_refusal(EventSink* events, std::string_view tool, const std::string& text) {
  if (events == nullptr) return;
  JsonWriter out;
  out.begin_object();
  out.field("tool", tool);
  out.field("text", text);
  out.end_object();
  events->emit("tool-refused", out.take());
}

}  // namespace pellora
