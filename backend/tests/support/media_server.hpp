// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace pellora::testing {

// The Python media server of media_server.py over one folder, for real yt-dlp
// runs: Range support, /slow/ throttled, /held/ throttled until release(),
// /die/ cut off half way, /feed/<name> an RSS feed (write_feed).
class MediaServer {
 public:
  // On `port`, or one the system picks (0).
  explicit MediaServer(const std::filesystem::path& folder, int bytes_per_second = 256 * 1024,
                       int port = 0);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  std::string url(const std::string& path) const;  // path starting with "/"
  void stop();
  // Lets every /held/ transfer, running or to come, go at full speed.
  void release();
  std::string request_log() const;
  int port() const { return port_; }

 private:
  std::filesystem::path folder_;
  std::optional<ChildProcess> process_;
  int port_ = 0;
};

struct FeedItem {
  std::string title;
  std::string file;  // a path on the server, such as "held/a.mp4", or any address with a scheme
  std::optional<int> duration;
  std::optional<std::string> image;
};

// The feed that /feed/<name> serves: `items`, or `repeat` items all
// enclosing `file` (as "<file>?n=<i>") when `repeat` is above 0.
void write_feed(const std::filesystem::path& folder, const std::string& name,
                const std::string& title, const std::vector<FeedItem>& items,
                const std::string& file = {}, int repeat = 0);

// Makes a short test video with ffmpeg (H.264 + AAC in MP4 unless the
// extension says otherwise); extra ffmpeg output arguments may be given.
void make_video(const std::filesystem::path& output, int seconds = 2,
                const std::string& size = "320x240");

// Writes "page.html" with the title `title`: a <video> of "clip.mp4" with a
// poster "poster.jpg" and English WebVTT subtitles "subs.vtt", as a site
// serves them to yt-dlp's generic reader.
void make_video_page(const std::filesystem::path& folder, const std::string& title);

// Writes a DASH stream (video at 360 and 240 lines, audio apart) with its
// manifest at `manifest`.
void make_dash_stream(const std::filesystem::path& manifest);

}  // namespace pellora::testing
