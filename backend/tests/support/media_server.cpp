// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/media_server.hpp"

#include <unistd.h>

#include <stdexcept>

#include "core/json.hpp"
#include "support/temp_dir.hpp"

namespace pellora::testing {

// Serves a folder of test media from a Python child process and makes the feeds, clips, pages and
// streams to put in it. The constructor waits for the child to print its port, and URLs are built
// from that. Server and test then communicate through files in the folder: the test writes feeds
// and a release marker, and reads the request log. The generators need no running server, but
// those that make media run ffmpeg and throw when it fails.
MediaServer::MediaServer(const std::filesystem::path& folder, int bytes_per_second, int port)
    : folder_(folder) {
  auto child = ChildProcess::spawn(
      "python3", {PELLORA_SOURCE_DIR "/backend/tests/support/media_server.py", folder.string(),
                  std::to_string(bytes_per_second), std::to_string(port)});
  if (!child) throw std::runtime_error("cannot start the media server: " + child.error());
  process_.emplace(std::move(*child));
  UniqueFd out = process_->take_stdout();
  std::string line;
  char c;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  // The port is taken from what the child printed, not from the argument, because an argument of 0
  // leaves the choice to the system.
  port_ = std::stoi(line);
}

MediaServer::~MediaServer() { stop(); }

void MediaServer::stop() {
  // The destructor also comes here, so a server the test has already stopped must be a no-op. The
  // reset below is what marks it as stopped; the port is kept, so url() still gives the old
  // address.
  if (!process_) return;
  (void)process_->kill();
  process_->wait();
  process_.reset();
}

// The file's presence is the signal and its content is empty. Nothing here removes it, so the
// release lasts as long as the folder does.
void MediaServer::release() { write_text_file(folder_ / "release", ""); }

std::string MediaServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string MediaServer::request_log() const { return read_text_file(folder_ / "requests.log"); }

void write_feed(const std::filesystem::path& folder, const std::string& name,
                const std::string& title, const std::vector<FeedItem>& items,
                const std::string& file, int repeat) {
  // Items start as an explicit array, so a feed without items is written with an empty list.
  Json spec = {{"title", title}, {"items", Json::array()}};
  for (const auto& item : items) {
    Json entry = {{"title", item.title}, {"file", item.file}};
    // Optional fields are left out when unset, not written as null.
    if (item.duration) entry["duration"] = *item.duration;
    if (item.image) entry["image"] = *item.image;
    spec["items"].push_back(std::move(entry));
  }
  if (repeat > 0) spec["repeat"] = {{"file", file}, {"count", repeat}};
  write_text_file(folder / (name + ".feed"), spec.dump());
}

void make_video(const std::filesystem::path& output, int seconds, const std::string& size) {
  const auto duration = std::to_string(seconds);
  // Both lavfi sources are endless, so the -t limit is what ends the clip. Since it follows the
  // inputs, it applies to the output, as do the codec options added below; the output path
  // therefore has to be pushed last.
  std::vector<std::string> args = {
      "-hide_banner", "-loglevel", "error",    "-y",
      "-f",           "lavfi",     "-i",       "testsrc=size=" + size + ":rate=25",
      "-f",           "lavfi",     "-i",       "sine=frequency=440:sample_rate=44100",
      "-t",           duration,    "-shortest"};
  if (output.extension() == ".webm") {
    for (auto a : {"-c:v", "libvpx", "-b:v", "200k", "-c:a", "libvorbis"}) args.push_back(a);
  } else {
    // The test pattern is RGB, and x264 would otherwise keep full colour resolution, which many
    // players cannot decode; yuv420p avoids that.
    for (auto a : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"})
      args.push_back(a);
  }
  args.push_back(output.string());
  auto run = run_captured("ffmpeg", args);
  // Two failures meet here: without a result, run.error() tells why the program gave none; with a
  // bad exit status, the text is ffmpeg's own error output.
  if (!run || !run->status.success())
    throw std::runtime_error("ffmpeg failed: " + (run ? run->err : run.error()));
}

void make_video_page(const std::filesystem::path& folder, const std::string& title) {
  make_video(folder / "clip.mp4", 2);
  // The colour source never ends either, so the single-frame limit is what finishes the poster.
  auto poster = run_captured(
      "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "color=c=orange:s=160x90", "-frames:v", "1", (folder / "poster.jpg").string()});
  if (!poster || !poster->status.success())
    throw std::runtime_error("ffmpeg failed: " + (poster ? poster->err : poster.error()));
  // The only cue ends at 1.5 seconds, inside the 2-second clip made above.
  write_text_file(folder / "subs.vtt",
                  "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nHello from the harbour\n");
  write_text_file(folder / "page.html",
                  "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
                      "</title></head><body><video src=\"clip.mp4\" poster=\"poster.jpg\" "
                      "controls><track kind=\"subtitles\" srclang=\"en\" label=\"English\" "
                      "src=\"subs.vtt\"></video></body></html>");
}

void make_dash_stream(const std::filesystem::path& manifest) {
  // ffmpeg does not create missing folders, and it writes the media segments beside the manifest.
  std::filesystem::create_directories(manifest.parent_path());
  // Two video heights and one audio stream, so yt-dlp reports real codecs.
  auto run = run_captured("ffmpeg", {"-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=640x360:rate=25",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440",
                                     "-t",
                                     "2",
                                     "-map",
                                     "0:v",
                                     "-map",
                                     "0:v",
                                     "-map",
                                     "1:a",
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-s:v:0",
                                     "640x360",
                                     "-s:v:1",
                                     "320x240",
                                     "-c:a",
                                     "aac",
                                     "-f",
                                     "dash",
                                     "-adaptation_sets",
                                     "id=0,streams=v id=1,streams=a",
                                     manifest.string()});
  // The input video is mapped twice, giving output video streams 0 and 1, which the -s:v:0 and
  // -s:v:1 options scale separately. The adaptation sets then group both sizes as one choice of
  // video and keep the audio apart.
  if (!run || !run->status.success())
    throw std::runtime_error("ffmpeg failed: " + (run ? run->err : run.error()));
}

}  // namespace pellora::testing
