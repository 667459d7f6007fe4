// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/real_yt_dlp.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pellora::testing {

namespace fs = std::filesystem;

// Drives a real yt-dlp through the program's own commands and turns the records it announces into
// results a test can compare. Settings and downloads go in through call(), and the outcome is read
// from events_for() while ui.run_until() runs the queue on the test thread. run_to_end() remembers
// in ends_seen_ how far it has read for each id, so a later call finds the next end;
// wait_for_status() looks from the first record each time and leaves that position alone.
RealYtDlp::RealYtDlp() {
  fs::create_directories(data_dir);
  fs::create_directories(media);
}

void RealYtDlp::install_yt_dlp(const fs::path& program) {
  fs::copy_file(program, data_dir / "yt-dlp", fs::copy_options::overwrite_existing);
  // A copy others may change is never run; the checkout's mode may allow it.
  fs::permissions(data_dir / "yt-dlp", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
}

AppSettings RealYtDlp::as_served(const fs::path& folder) const {
  AppSettings settings{false, folder.string(), false, "chrome"};
  settings.embed_metadata = settings.embed_thumbnail = settings.embed_chapters = false;
  return settings;
}

CommandResult RealYtDlp::save(const AppSettings& settings) {
  // to_json() gives text, so it is parsed back to go in as an object and not as a quoted string.
  return call("save_settings", {{"settings", Json::parse(to_json(settings))}});
}

std::string RealYtDlp::start(const std::string& url, const std::string& format) {
  auto result = call("start_download",
                     {{"url", url}, {"options", {{"quality", "best"}, {"format", format}}}});
  // The message after << is evaluated only when the check fails, so error() is not read from a
  // successful result.
  EXPECT_TRUE(result.has_value()) << result.error();
  return Json::parse(result.value_or(R"({"id":""})"))["id"];
}

DownloadItem RealYtDlp::run_to_end(const std::string& id, std::chrono::milliseconds limit) {
  // A new id starts at 0. With the records paused, downloading, complete, the first call stops at
  // index 0 and leaves `seen` at 1; the next one passes downloading and returns complete.
  auto& seen = ends_seen_[id];
  std::optional<DownloadItem> end;
  EXPECT_TRUE(ui.run_until(
      [&] {
        const auto records = events_for(id);
        for (; seen < records.size() && !end; ++seen) {
          const auto& status = records[seen].status;
          if (status == DownloadStatus::complete || status == DownloadStatus::failed ||
              status == DownloadStatus::paused)
            end = records[seen];
        }
        return end.has_value();
      },
      limit))
      << "the run of " << id << " did not end";
  // The end record alone does not show that the pool has finished, so the wait comes before the
  // caller looks at files or starts more.
  runtime.wait_idle();
  return end.value_or(DownloadItem{});
}

DownloadItem RealYtDlp::download(const std::string& url, const std::string& format) {
  return run_to_end(start(url, format));
}

DownloadItem RealYtDlp::wait_for_status(const std::string& id, DownloadStatus status) {
  std::optional<DownloadItem> found;
  EXPECT_TRUE(ui.run_until(
      [&] {
        bool failed = false;
        for (auto& item : events_for(id)) {
          if (item.status == status) {
            found = item;
            break;
          }
          failed |= item.status == DownloadStatus::failed;
        }
        return found.has_value() || failed;
      },
      kRealRunLimit))
      << "no " << status << " record for " << id << "; last: "
      << (events_for(id).empty() ? std::string("none") : to_json(events_for(id).back()));
  return found.value_or(DownloadItem{});
}

DownloadStatus RealYtDlp::stored_status(const std::string& id) {
  auto list = state().downloads->lock();
  auto found = std::ranges::find(*list, id, &DownloadItem::id);
  // An unknown id gives the same value as a record whose status is DownloadStatus{}, so check that
  // the id exists where that matters.
  return found == list->end() ? DownloadStatus{} : found->status;
}

bool asked_for_the_rest(const std::string& request_log, const std::string& path) {
  const std::string request = "GET " + path + " range=bytes=";
  for (std::size_t at = 0; (at = request_log.find(request, at)) != std::string::npos; ++at) {
    // "bytes=0-" asks for the whole file and does not count, while "bytes=1024-" does. If the log
    // ends right after "bytes=", the index equals its size and reads the terminating null, which
    // is no digit.
    const char first = request_log[at + request.size()];
    if (first >= '1' && first <= '9') return true;
  }
  return false;
}

}  // namespace pellora::testing
