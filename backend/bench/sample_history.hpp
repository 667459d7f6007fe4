// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <vector>

#include "records/records.hpp"

namespace pellora::bench {

// One entry of a history as years of use leave it: complete downloads with
// their files, failed ones with yt-dlp's error, paused ones part-way, each
// title a little different. No thumbnail, which the page would try to fetch.
inline DownloadItem sample_download(std::size_t i) {
  DownloadItem d;
  d.id = fmt::format("1700000000-{}", i);
  d.url = fmt::format("https://www.example.com/watch?v={}", i * 7919);
  d.title = fmt::format("A fairly ordinary video title number {} — with ünïcode", i);
  switch (i % 3) {
    case 0:
      d.status = DownloadStatus::complete;
      d.file_path = fmt::format("/home/user/Videos/A fairly ordinary video title {}.mp4", i);
      break;
    case 1:
      d.status = DownloadStatus::failed;
      d.error = "HTTP Error 403: Forbidden";
      break;
    default:
      d.status = DownloadStatus::paused;
      d.progress = 42.5;
  }
  d.downloaded_at = 1700000000 + i;
  d.quality = "1080";
  d.format = "mp4";
  return d;
}

inline std::vector<DownloadItem> sample_history(std::size_t count) {
  std::vector<DownloadItem> list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) list.push_back(sample_download(i));
  return list;
}

}  // namespace pellora::bench
