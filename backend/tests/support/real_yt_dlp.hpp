// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "records/records.hpp"
#include "support/app_harness.hpp"
#include "support/wait.hpp"

namespace pellora::testing {

inline const std::filesystem::path kDebianYtDlp = "/usr/bin/yt-dlp";
// Today's release, as the managed copy is for users.
inline const std::filesystem::path kCurrentYtDlp =
    std::filesystem::path(PELLORA_TEST_DATA_DIR) / "yt-dlp" / "yt-dlp";

// Both copies, for tests that run against each: the parameter and its name.
struct YtDlpCopy {
  const char* name;
  std::filesystem::path program;
};
inline void PrintTo(const YtDlpCopy& copy, std::ostream* out) { *out << copy.name; }
inline const YtDlpCopy kYtDlpCopies[] = {{"Debian", kDebianYtDlp}, {"Today", kCurrentYtDlp}};
inline std::string copy_name(const ::testing::TestParamInfo<YtDlpCopy>& info) {
  return info.param.name;
}

// A program with a real yt-dlp as its managed copy, a private home, a folder
// for the local media server and one for the downloads. The system's folders
// alone are on PATH, so that no runtime of the developer's reaches yt-dlp.
class RealYtDlp : protected PrivateHome, protected CommandHarness {
 protected:
  RealYtDlp();

  ScopedEnv cache_home{"XDG_CACHE_HOME", (root / "cache").string()};
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  std::filesystem::path media = root / "media";
  std::filesystem::path videos = root / "videos";

  // Copies `program` in as the managed yt-dlp, writable by its owner alone.
  void install_yt_dlp(const std::filesystem::path& program = kDebianYtDlp);
  // Settings that keep the files as served (nothing embedded), so that they
  // compare byte for byte, with `folder` as the save folder.
  AppSettings as_served(const std::filesystem::path& folder) const;
  AppSettings as_served() const { return as_served(videos); }
  // save_settings as the page sends it.
  CommandResult save(const AppSettings& settings);

  // start_download at the best quality; the new record's id ("" and a
  // failure when it is refused).
  std::string start(const std::string& url, const std::string& format = "mp4");
  // Runs the UI queue until the record's next run has ended (complete,
  // failed or paused) and the pool is idle; the record it ended with. Each
  // call looks past the end the previous one returned.
  DownloadItem run_to_end(const std::string& id, std::chrono::milliseconds limit = kRealRunLimit);
  // start() then run_to_end().
  DownloadItem download(const std::string& url, const std::string& format = "mp4");
  // Runs the UI queue until a record reached `status` (or failed); that record.
  DownloadItem wait_for_status(const std::string& id, DownloadStatus status);
  // The status the program holds now.
  DownloadStatus stored_status(const std::string& id);

 private:
  std::map<std::string, std::size_t> ends_seen_;
};

// Whether the media server's request log shows a request of `path` for a
// range that starts past the first byte: a resume asked only for the rest.
bool asked_for_the_rest(const std::string& request_log, const std::string& path);

}  // namespace pellora::testing
