// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/store.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <ranges>
#include <set>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/i18n.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "store/option_checks.hpp"

namespace pellora {
namespace {

// Unset, empty and relative values all give nullopt; an empty value fails because its first
// character is the terminator, not a slash.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// The XDG_DOWNLOAD_DIR line of the desktop's user-dirs.dirs, if configured.
std::optional<std::filesystem::path> configured_download_folder(const std::filesystem::path& home) {
  auto config = absolute_env("XDG_CONFIG_HOME").value_or(home / ".config");
  auto contents = read_file(config / "user-dirs.dirs");
  if (!contents) return std::nullopt;
  std::string_view rest = *contents;
  while (!rest.empty()) {
    // On a last line without a line break, end is npos: substr then takes all that is left, and
    // rest becomes empty, which ends the loop.
    auto end = rest.find('\n');
    std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.starts_with("XDG_DOWNLOAD_DIR=")) continue;
    line.remove_prefix(std::string_view("XDG_DOWNLOAD_DIR=").size());
    // The size test keeps a lone quote from counting as both the opening and the closing one. A
    // line that cannot be used is skipped, so a later one may still answer.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    if (line == "$HOME") return home;
    // The slash goes too, since joining an absolute path would replace home instead of extending
    // it. With home /home/u, "$HOME/Music" gives /home/u/Music.
    if (line.starts_with("$HOME/")) return home / std::string(line.substr(6));
    if (line.starts_with("/")) return std::filesystem::path(std::string(line));
  }
  return std::nullopt;
}

// Data folders whose history file could not be read at start and must be set
// aside, not overwritten, when the history is next written.
struct UnreadableHistories {
  std::mutex mutex;
  std::set<std::filesystem::path> folders;
};

UnreadableHistories& unreadable_histories() {
  // One registry for the whole process: read_history marks folders in it and
  // set_aside_unreadable_history clears them, possibly on different threads, so both take its
  // mutex.
  static UnreadableHistories registry;
  return registry;
}

// One per data folder: snapshots are numbered as taken, and the file only
// ever moves forward to a later one.
struct HistoryWrites {
  // Atomic, so that a snapshot gets its number without waiting for "file", which is held
  // throughout a disk write.
  std::atomic<std::uint64_t> taken{0};
  std::mutex file;
  std::uint64_t written = 0;  // under `file`
};

std::shared_ptr<HistoryWrites> history_writes(const std::filesystem::path& data_dir) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::shared_ptr<HistoryWrites>> folders;
  std::lock_guard lock(mutex);
  // Entries are never removed, so the numbering of a folder lasts as long as the process. Keys
  // compare as written, without resolving links or dots, so callers must name a folder the same
  // way each time to share its counters.
  auto& writes = folders[data_dir];
  if (!writes) writes = std::make_shared<HistoryWrites>();
  return writes;
}

std::expected<void, std::string> set_aside_unreadable_history(
    const std::filesystem::path& data_dir) {
  auto& registry = unreadable_histories();
  std::lock_guard lock(registry.mutex);
  // The usual case: the folder was never marked, or an earlier write has already moved the file
  // away.
  if (!registry.folders.contains(data_dir)) return {};
  auto from = data_dir / kHistoryFile;
  auto to = data_dir / fmt::format("{}.unreadable-{}", kHistoryFile, unix_seconds());
  // ENOENT means the file has gone since it was read, so nothing is left to keep. After any other
  // error the folder stays marked and the caller must not write; the next write tries the rename
  // again.
  if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(system_error_text(errno));
  registry.folders.erase(data_dir);
  return {};
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  // HOME wins over the passwd entry, and an empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return std::filesystem::path(home);
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and only the null "found" tells that
  // apart. pw_dir points into the local buffer, so it is copied into a path before returning. An
  // entry too large for the buffer is an error and gives nullopt.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] != '\0')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

namespace {

std::filesystem::path temporary_folder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0')
    return std::filesystem::path(tmp);
  return "/tmp";
}

}  // namespace

UserFolders user_folders() {
  return {absolute_env("XDG_DATA_HOME"), home_folder(), absolute_env("XDG_RUNTIME_DIR")};
}

std::filesystem::path data_folder(const UserFolders& folders) {
  if (folders.data_home) return *folders.data_home / "pellora";
  if (folders.home) return *folders.home / ".local/share" / "pellora";
  struct stat info {};
  // The mask 077 picks out the permissions of group and others: 0700 leaves 0 and passes, 0755
  // leaves 055 and does not. The folder must already exist and belong to the effective user.
  if (folders.runtime_dir && ::stat(folders.runtime_dir->c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0)
    return *folders.runtime_dir / "pellora";
  return {};
}

std::filesystem::path data_folder() { return data_folder(user_folders()); }

AppSettings default_settings() {
  std::filesystem::path folder;
  if (auto home = home_folder())
    folder = configured_download_folder(*home).value_or(*home);
  else
    folder = temporary_folder();
  AppSettings settings;
  settings.always_check_updates = true;
  // A path may hold bytes that are not UTF-8, while load_settings discards a settings file that is
  // not valid UTF-8 as a whole, so the name is made valid here.
  settings.save_directory = decode_utf8_lossy(folder.native());
  settings.use_browser_cookies = false;
  settings.cookie_browser = default_cookie_browser();
  return settings;
}

namespace {

// Written out rather than taken from isalnum, whose answer depends on the locale and which is
// undefined for negative char values.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_supported_cookie_browser(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kBrowsers = {
      "brave", "chrome", "chromium", "edge", "firefox", "opera", "safari", "vivaldi"};
  for (auto browser : kBrowsers)
    if (browser == name) return true;
  return false;
}

// Empty text is valid, but an empty piece is not, so "en,,de" and a trailing comma are refused. In
// "en.*,-de" the pieces come down to "en" and "de" and pass; "-de,en" fails, because the first
// piece keeps its hyphen and must begin with a letter or digit.
std::expected<void, std::string> validate_subtitle_languages(std::string_view languages) {
  if (languages.empty()) return {};
  bool first = true;
  for (const auto piece : std::views::split(languages, ',')) {
    std::string_view code(piece.begin(), piece.end());
    // yt-dlp leaves out a language written after a "-"; before the first
    // there is nothing to leave out, and the value then looks like an option.
    if (!first && code.starts_with('-')) code.remove_prefix(1);
    first = false;
    if (code.ends_with(".*")) code.remove_suffix(2);
    const bool plain =
        !code.empty() && is_ascii_alnum(code.front()) &&
        std::ranges::all_of(code, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
    if (!plain) return std::unexpected(tr("Enter language codes separated by commas, or all"));
  }
  return {};
}

constexpr std::array<std::string_view, 5> kAudioQualities = {"best", "320", "256", "192", "128"};
constexpr std::array<std::string_view, 3> kSponsorBlockModes = {"off", "mark", "remove"};
// yt-dlp's names; each reaches its command line.
constexpr std::array<std::string_view, 8> kSponsorBlockCategories = {
    "sponsor", "intro", "outro", "selfpromo", "preview", "filler", "interaction", "music_offtopic"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& choices, std::string_view value) {
  return std::ranges::find(choices, value) != choices.end();
}

std::expected<void, std::string> validate_sponsor_block(const AppSettings& settings) {
  if (!is_one_of(kSponsorBlockModes, settings.sponsor_block))
    return std::unexpected(tr("Unsupported SponsorBlock choice"));
  // The names are checked even when the mode is "off", and an empty list passes.
  for (const auto& category : settings.sponsor_block_categories)
    if (!is_one_of(kSponsorBlockCategories, category))
      // Translators: {0} is the name that is not one of SponsorBlock's categories.
      return std::unexpected(
          fmt::format(fmt::runtime(tr("Unknown SponsorBlock category: {0}")), category));
  return {};
}

}  // namespace

namespace {

// The settings file and the history can be edited by hand or by another
// program, and the values below reach yt-dlp's command line: one that
// save_settings would refuse is read as its default.
AppSettings with_checked_values(AppSettings settings) {
  if (!is_supported_cookie_browser(settings.cookie_browser))
    settings.cookie_browser = default_cookie_browser();
  if (!validate_subtitle_languages(settings.subtitle_languages))
    settings.subtitle_languages.clear();
  if (!validate_file_name_template(settings.file_name_template))
    settings.file_name_template = default_file_name_template();
  if (!is_release_channel(settings.yt_dlp_channel)) settings.yt_dlp_channel = kStableChannel;
  if (!is_one_of(kAudioQualities, settings.audio_quality)) settings.audio_quality = "best";
  // The mode must be put right before the next check: validate_sponsor_block tests the mode as
  // well, so a bad one left in place would also cost the user a valid list of categories.
  if (!is_one_of(kSponsorBlockModes, settings.sponsor_block)) settings.sponsor_block = "off";
  if (!validate_sponsor_block(settings))
    settings.sponsor_block_categories = default_sponsor_block_categories();
  if (!validate_proxy(settings.proxy)) settings.proxy.clear();
  if (!extra_yt_dlp_arguments(settings.extra_arguments)) settings.extra_arguments.clear();
  // Having no hours is a valid setting, so a bad pair is dropped rather than replaced by other
  // times.
  if (settings.download_hours && !validate_download_hours(*settings.download_hours))
    settings.download_hours.reset();
  return settings;
}

// An entry that carries no value of its own keeps none; only a value that is present and refused
// is replaced.
std::vector<DownloadItem> with_checked_values(std::vector<DownloadItem> list) {
  for (auto& item : list) {
    if (item.subtitle_languages && !validate_subtitle_languages(*item.subtitle_languages))
      item.subtitle_languages = "";
    if (item.file_name_template && !validate_file_name_template(*item.file_name_template))
      item.file_name_template = default_file_name_template();
  }
  return list;
}

}  // namespace

// A file that is missing, not UTF-8, not strict JSON or not of the right shape gives the defaults
// as a whole, whereas a single bad value in a good file costs only that value. The file itself is
// not changed here.
AppSettings load_settings(const std::filesystem::path& data_dir) {
  auto text = read_file(data_dir / kSettingsFile);
  if (text && is_valid_utf8(*text)) {
    if (auto json = parse_json_strict(*text)) {
      if (auto settings = from_json<AppSettings>(*json))
        return with_checked_values(std::move(*settings));
    }
  }
  return default_settings();
}

std::expected<void, std::string> validate_file_name_template(std::string_view name) {
  bool climbs = false;
  // Whole path pieces are compared, so "a..b.%(ext)s" passes while "../a.%(ext)s" and
  // "a/../b.%(ext)s" are refused.
  for (const auto piece : std::views::split(name, '/'))
    climbs = climbs || std::string_view(piece.begin(), piece.end()) == "..";
  if (name.empty() || name.starts_with('/') || climbs || !name.ends_with(".%(ext)s"))
    return std::unexpected(
        tr("The file name must end with .%(ext)s and stay inside the save folder"));
  // yt-dlp would read "$NAME" as a variable of the environment.
  if (name.find('$') != std::string_view::npos)
    return std::unexpected(tr("The file name cannot contain a $ sign"));
  // Translators: "-" is the hyphen-minus, with which the options of a command begin.
  if (name.starts_with('-')) return std::unexpected(tr("The file name must not begin with -"));
  return {};
}

std::expected<void, std::string> validate_download_hours(const DownloadHours& hours) {
  const auto from = minute_of_day(hours.from);
  // Both times must parse before they are compared. Only equal ones are refused, so a start later
  // than the end, such as 22:00 to 06:00, passes.
  const auto to = minute_of_day(hours.to);
  // Equal times would be no hours at all, or all of them: neither is meant.
  if (!from || !to || *from == *to) return std::unexpected(tr("Enter the hours as 01:00 to 07:00"));
  return {};
}

std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir,
                                               const AppSettings& settings) {
  // Every check comes before the first touch of the disk, so refused settings leave the stored
  // file as it was. The first failure is the one reported.
  if (!is_supported_cookie_browser(settings.cookie_browser))
    return std::unexpected(tr("Unsupported cookie browser"));
  if (auto valid = validate_subtitle_languages(settings.subtitle_languages); !valid) return valid;
  if (auto valid = validate_file_name_template(settings.file_name_template); !valid) return valid;
  // An empty language is accepted without a lookup.
  if (!settings.language.empty() && !is_translation_language(settings.language))
    return std::unexpected(tr("Unknown language"));
  if (!is_release_channel(settings.yt_dlp_channel))
    return std::unexpected(tr("Choose stable or nightly"));
  if (!is_one_of(kAudioQualities, settings.audio_quality))
    return std::unexpected(tr("Unsupported audio quality"));
  if (auto valid = validate_sponsor_block(settings); !valid) return valid;
  if (auto valid = validate_proxy(settings.proxy); !valid) return valid;
  if (auto words = extra_yt_dlp_arguments(settings.extra_arguments); !words)
    return std::unexpected(words.error());
  if (settings.download_hours)
    if (auto valid = validate_download_hours(*settings.download_hours); !valid) return valid;
  if (auto made = create_private_folder(data_dir); !made) return made;
  return replace_file(data_dir / kSettingsFile, to_json(settings, Layout::pretty),
                      Durability::durable);
}

std::vector<DownloadItem> read_history(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kHistoryFile;
  auto text = read_file(path);
  if (text && is_valid_utf8(*text)) {
    // The dedicated list reader goes first; the general JSON route is tried only when that one
    // gives nothing. Both results pass through with_checked_values.
    if (auto list = read_download_list(*text)) return with_checked_values(std::move(*list));
    if (auto json = parse_json_strict(*text)) {
      if (auto list = from_json<std::vector<DownloadItem>>(*json))
        return with_checked_values(std::move(*list));
    }
  }
  // Only a file that exists is marked. A missing one is simply an empty history, but an unreadable
  // one looks the same to the caller, whose next write would replace it with a list that lacks its
  // entries.
  if (path_exists(path)) {
    auto& registry = unreadable_histories();
    std::lock_guard lock(registry.mutex);
    registry.folders.insert(data_dir);
  }
  return {};
}

std::expected<void, std::string> persist_downloads(const std::filesystem::path& data_dir,
                                                   const std::vector<DownloadItem>& downloads,
                                                   Durability durability) {
  // Snapshot and write in one go, so the caller's lock is also held during the disk write. To
  // write after releasing it, call the two steps separately.
  return write_history(snapshot_history(data_dir, downloads), durability);
}

HistorySnapshot snapshot_history(const std::filesystem::path& data_dir,
                                 const std::vector<DownloadItem>& downloads, std::size_t leading) {
  HistorySnapshot snapshot;
  snapshot.data_dir = data_dir;
  // fetch_add returns the old value, so the first snapshot is number 1, above the initial
  // "written" of 0. The number matches the age of the contents only because the caller holds the
  // downloads lock from here until the list has been turned into text.
  snapshot.sequence = history_writes(data_dir)->taken.fetch_add(1) + 1;
  JsonWriter out(Layout::pretty);
  // Enough for a typical entry, so the text grows without copying itself over and over.
  out.reserve(64 + downloads.size() * 640);
  // Asking for more records than there are is allowed: 10 with 3 downloads notes 3 ends. The
  // default of 0 notes none.
  leading = std::min(leading, downloads.size());
  snapshot.leading_ends.reserve(leading);
  out.begin_array();
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    write_json(out, downloads[i]);
    // Measured right after the record, in bytes of the text so far. With ends 500 and 900, the
    // second record's text is bytes 500 to 899.
    if (i < leading) snapshot.leading_ends.push_back(out.text().size());
  }
  out.end_array();
  snapshot.text = out.take();
  return snapshot;
}

std::expected<void, std::string> write_history(const HistorySnapshot& snapshot,
                                               Durability durability) {
  auto writes = history_writes(snapshot.data_dir);
  // Held to the end, so that comparing the number, setting the old file aside, replacing it and
  // noting the new number are one step for other writers of this folder.
  std::lock_guard lock(writes->file);
  // If snapshots 4 and 5 are taken and 5 is written first, 4 finds 4 <= 5 and returns success
  // without touching the file. Writing the same snapshot twice does nothing the second time.
  if (snapshot.sequence <= writes->written) return {};
  if (auto made = create_private_folder(snapshot.data_dir); !made) return made;
  // This must come before replace_file, which would otherwise destroy the unreadable file. The
  // registry's mutex is taken inside "file" here; taking the two the other way round elsewhere
  // could deadlock.
  if (auto aside = set_aside_unreadable_history(snapshot.data_dir); !aside) return aside;
  auto replaced = replace_file(snapshot.data_dir / kHistoryFile, snapshot.text, durability);
  // A failed write leaves the number alone, so the same snapshot can be tried again.
  if (replaced) writes->written = snapshot.sequence;
  return replaced;
}

}  // namespace pellora
