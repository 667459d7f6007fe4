// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/yt_dlp.hpp"

#include <cctype>
#include <mutex>

#include "core/files.hpp"
#include "core/i18n.hpp"
#include "core/process.hpp"
#include "core/secrets.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "tools/release_fetch.hpp"

#ifndef PELLORA_RELEASE_HOST
// Keeps a managed copy of yt-dlp in the data folder: fetches it when it is absent or refused,
// learns its version, lets it update itself and reduces its error output to one line.
// ensure_binary inspects the copy, takes the fetch lock and inspects again, then has
// fetch_verified download and check the file and install_executable rename it into place. The
// version functions turn away a refused copy before they look at any remembered answer. The host
// below is a default that a build can replace.
#define PELLORA_RELEASE_HOST "https://github.com"
#endif

namespace pellora {

ReleaseSource default_release_source() { return {PELLORA_RELEASE_HOST, ""}; }
namespace {

constexpr const char* kYtDlpFile = "yt-dlp";
// Where the latest release's files sit below the release origin.
constexpr std::string_view kReleaseFolder = "/yt-dlp/yt-dlp/releases/latest/download/";
constexpr std::string_view kNightlyFolder =
    "/yt-dlp/yt-dlp-nightly-builds/releases/latest/download/";
constexpr std::string_view kReleaseChecksums = "SHA2-256SUMS";

// From the first existence check to the rename, so that two callers never
// fetch at once and nobody starts a copy that is still being written.
std::mutex fetch_lock;

std::filesystem::path version_memo(const std::filesystem::path& path) {
  auto memo = path;
  memo += ".version";
  return memo;
}

// The channel the copy came from, beside it; none for a copy from before
// channels, which came from stable.
std::filesystem::path channel_memo(const std::filesystem::path& path) {
  auto memo = path;
  memo += ".channel";
  return memo;
}

void remember_channel(const std::filesystem::path& path, std::string_view channel) {
  // Without the memo the next update of a stable copy is "-U" all the same;
  // a nightly one asks for nightly again.
  (void)replace_file(channel_memo(path), std::string(channel), Durability::durable);
}

}  // namespace

std::optional<std::string> listed_digest(std::string_view list, std::string_view file) {
  while (!list.empty()) {
    auto end = list.find('\n');
    std::string_view line = trim(list.substr(0, end));
    // Cut off before any "continue", so each pass shortens the list and the loop ends, also when
    // the last line has no newline.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    auto gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) continue;
    std::string_view digest = line.substr(0, gap);
    std::string_view name = trim(line.substr(gap));
    if (name.starts_with('*')) name.remove_prefix(1);
    // The whole name must match, and a SHA-256 digest is 32 bytes, so 64 hex digits. An entry of
    // another length is passed over and a later line may still match; a non-hex character in a
    // matching entry ends the search.
    if (name != file || digest.size() != 64) continue;
    std::string lower;
    for (char c : digest) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      lower += ascii_lower(c);
    }
    return lower;
  }
  return std::nullopt;
}

std::filesystem::path managed_yt_dlp_path(const std::filesystem::path& data_dir) {
  return data_dir / kYtDlpFile;
}

std::expected<std::filesystem::path, std::string> ensure_binary(
    const std::filesystem::path& data_dir, const ReleaseSource& release, const HttpLimits& limits,
    EventSink* events, std::string_view channel) {
  auto managed = managed_yt_dlp_path(data_dir);
  // A present copy appeared whole through a rename, so it needs no lock.
  if (auto copy = inspect_managed_copy(managed, "yt-dlp"); copy.present && !copy.refusal)
    return managed;
  std::lock_guard lock(fetch_lock);
  auto copy = inspect_managed_copy(managed, "yt-dlp");
  if (copy.present && !copy.refusal) return managed;
  // The fresh copy is renamed over the refused one.
  if (copy.refusal) send_tool_refusal(events, "yt-dlp", *copy.refusal);

  if (auto made = create_private_folder(data_dir); !made) return std::unexpected(made.error());
  const auto folder = channel == kNightlyChannel ? kNightlyFolder : kReleaseFolder;
  const ReleaseFile file{"yt-dlp", release_address(release.origin, folder, kReleaseBinary),
                         release_address(release.origin, folder, kReleaseChecksums),
                         kReleaseChecksums, kReleaseBinary};
  auto body = fetch_verified(
      file, HttpOptions{release.ca_file, limits, tool_progress(events, "yt-dlp"), release.proxy});
  if (!body) return std::unexpected(body.error());
  auto installed = install_executable(managed, [&](const std::filesystem::path& temporary) {
    return write_file(temporary, *body, Durability::durable);
  });
  if (!installed) return std::unexpected(installed.error());
  remember_channel(managed, channel);
  return managed;
}

std::optional<std::string> known_version(const std::filesystem::path& path) {
  if (inspect_managed_copy(path, "yt-dlp").refusal) return std::nullopt;
  return remembered_version(path, installed_version, version_memo(path));
}

VersionAtHand known_version_without_running(const std::filesystem::path& path) {
  // The same answer as for a missing program: no version, and no run that could supply one.
  if (inspect_managed_copy(path, "yt-dlp").refusal) return {};
  return version_known_without_running(path, version_memo(path));
}

std::vector<std::string> update_arguments(const std::filesystem::path& path,
                                          std::string_view channel) {
  if (channel == kNightlyChannel) return {"--update-to", "nightly"};
  auto memo = read_file(channel_memo(path));
  if (memo && trim(*memo) == kNightlyChannel) return {"--update-to", "stable"};
  return {"-U"};
}

std::expected<void, std::string> update_binary(const std::filesystem::path& path,
                                               std::string_view channel, const std::string& proxy) {
  std::vector<std::string> args;
  if (!proxy.empty()) args = {"--proxy", proxy};
  for (auto& arg : update_arguments(path, channel)) args.push_back(std::move(arg));
  auto run = run_captured(path, args);
  // Translators: the error that follows stays as yt-dlp or the system gives it.
  if (!run) return std::unexpected(tr("Could not check for yt-dlp updates: ") + run.error());
  if (!run->status.success())
    return std::unexpected(
        without_proxy_password(last_meaningful_line(decode_utf8_lossy(run->err)), proxy));
  remember_channel(path, channel == kNightlyChannel ? kNightlyChannel : kStableChannel);
  return {};
}

std::optional<std::string_view> last_nonblank_line(std::string_view text,
                                                   bool (*skip)(std::string_view)) {
  // Blank lines are skipped, so a "\r" before "\n" and a final "\n" need no
  // special case: trimming removes them.
  std::size_t end = text.size();
  for (;;) {
    // Searches before `end`, which is the text's size or the newline found last. The test for 0
    // keeps end - 1 from wrapping around. For "a\n\n" the line starts are 3, 2 and 0, and the
    // first two lines are blank.
    std::size_t start = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    std::size_t begin = start == std::string_view::npos ? 0 : start + 1;
    std::string_view raw = text.substr(begin, end - begin);
    std::string_view line = trim(raw);
    if (!line.empty() && (skip == nullptr || !skip(raw))) return line;
    if (start == std::string_view::npos) return std::nullopt;
    end = start;
  }
}

// Repeated prefixes all go: "ERROR: ERROR: gone" becomes "gone". Text with only blank lines gives
// the fixed sentence, so the user never gets an empty message.
std::string last_meaningful_line(std::string_view text) {
  std::string_view chosen = last_nonblank_line(text).value_or("");
  if (chosen.empty()) return "yt-dlp could not download this video";
  while (chosen.starts_with("ERROR: ")) chosen.remove_prefix(7);
  return std::string(chosen);
}

}  // namespace pellora
