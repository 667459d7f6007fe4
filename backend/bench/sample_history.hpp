// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <vector>

#include "records/records.hpp"
#include "support/items.hpp"

namespace pellora::bench {

// One entry of a history as years of use leave it: complete downloads with
// their files, failed ones with yt-dlp's error, paused ones part-way, each
// title a little different. No thumbnail, which the page would try to fetch.
inline DownloadItem sample_download(std::size_t i) {
  auto d = testing::download_item(fmt::format("1700000000-{}", i))
               .url(fmt::format("https://www.example.com/watch?v={}", i * 7919))
               .title(fmt::format("A fairly ordinary video title number {} — with ünïcode", i))
               .downloaded_at(1700000000 + i)
               .options("1080", "mp4");
  switch (i % 3) {
    case 0:
      d.status(DownloadStatus::complete)
          .file_path(fmt::format("/home/user/Videos/A fairly ordinary video title {}.mp4", i));
      break;
    case 1:
      d.status(DownloadStatus::failed).error("HTTP Error 403: Forbidden");
      break;
    default:
      d.status(DownloadStatus::paused).progress(42.5);
  }
  return d;
}

inline std::vector<DownloadItem> sample_history(std::size_t count) {
  std::vector<DownloadItem> list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) list.push_back(sample_download(i));
  return list;
}

}  // namespace pellora::bench
