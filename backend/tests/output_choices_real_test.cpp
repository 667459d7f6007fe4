// SPDX-License-Identifier: GPL-3.0-or-later
// The output choices with real yt-dlp and FFmpeg, from a local page whose
// <video> has a poster and English subtitles: what ends up in the files, the
// other formats, file names in subfolders, and a resume that keeps its name.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "core/process.hpp"
#include "store/store.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::asked_for_the_rest;
using testing::kCurrentYtDlp;
using testing::kDebianYtDlp;
using testing::MediaServer;
using testing::read_text_file;

const std::string kPageTitle = "Harbour at dawn";

class RealOutputBase : public ::testing::Test, protected testing::RealYtDlp {
 protected:
  void install(const fs::path& yt_dlp) {
    install_yt_dlp(yt_dlp);
    testing::make_video_page(media, kPageTitle);
    start_program();
  }

  // Fields not given here keep their defaults, embedding among them, so a test that needs an
  // unaltered file must switch embedding off itself.
  AppSettings settings() const { return AppSettings{false, videos.string(), false, "chrome"}; }

  // The page downloaded with `chosen` saved first: the record it ended with.
  DownloadItem download_page(const AppSettings& chosen) {
    EXPECT_TRUE(save(chosen));
    MediaServer server(media);
    auto done = download(server.url("/page.html"));
    EXPECT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("");
    return done;
  }

  static Json probe(const std::string& file) {
    auto run = run_captured("ffprobe",
                            {"-v", "error", "-show_entries",
                             "format=format_name:format_tags=title:stream=codec_name,codec_type:"
                             "stream_disposition=attached_pic",
                             "-of", "json", file});
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error());
    // A failed probe gives an empty object, which `streams_of` turns into an empty list.
    return run && run->status.success() ? Json::parse(run->out) : Json::object();
  }

  // "codec_type:codec_name" of each stream, with "+cover" for an attached picture.
  static std::vector<std::string> streams_of(const Json& probed) {
    std::vector<std::string> streams;
    for (const auto& stream : probed.value("streams", Json::array())) {
      std::string text = stream.value("codec_type", "") + ":" + stream.value("codec_name", "");
      // Cover art is reported as a video stream, so without the suffix it would look like a second
      // video track. The key is looked for first because reading an absent key of a const object
      // is undefined.
      if (stream.contains("disposition") && stream["disposition"].value("attached_pic", 0) == 1)
        text += "+cover";
      streams.push_back(text);
    }
    return streams;
  }

  // Paths are relative to the save folder, so a file in a subfolder reads as "mkv/name.mkv".
  // Folders themselves are not listed.
  std::vector<std::string> files_in_videos() const {
    std::vector<std::string> names;
    for (auto& entry : fs::recursive_directory_iterator(videos))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), videos).string());
    // Directory iteration has no fixed order, so sorting makes the lists comparable.
    std::ranges::sort(names);
    return names;
  }
};

class RealOutput : public RealOutputBase, public ::testing::WithParamInterface<fs::path> {
 protected:
  void SetUp() override { install(GetParam()); }
};

// Subtitles in, the title as yt-dlp named the page, the poster as cover,
// and none of the side files left behind.
TEST_P(RealOutput, Mp4HoldsSubtitlesTitleAndCover) {
  auto chosen = settings();
  chosen.subtitle_languages = "en";
  auto done = download_page(chosen);
  ASSERT_TRUE(done.file_path);
  EXPECT_TRUE(done.title.starts_with(kPageTitle)) << done.title;
  const auto probed = probe(*done.file_path);
  EXPECT_EQ(streams_of(probed),
            (std::vector<std::string>{"video:h264", "audio:aac", "subtitle:mov_text",
                                      "video:mjpeg+cover"}))
      << probed.dump();
  EXPECT_EQ(probed["format"]["tags"].value("title", ""), done.title);
  EXPECT_EQ(files_in_videos(), std::vector<std::string>{fs::path(*done.file_path).filename()});
}

INSTANTIATE_TEST_SUITE_P(YtDlp, RealOutput, ::testing::Values(kDebianYtDlp, kCurrentYtDlp),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // paths themselves cannot serve.
                           return info.param == kDebianYtDlp ? std::string("Debian")
                                                             : std::string("Current");
                         });

class RealOutputCurrent : public RealOutputBase {
 protected:
  void SetUp() override { install(kCurrentYtDlp); }
};

// Every new format at once, each with the default embedding and subtitles
// asked for: audio takes none, Matroska takes them all.
TEST_F(RealOutputCurrent, OtherFormatsGiveTheirContainersAndCodecs) {
  struct Case {
    std::string format;
    std::string container;  // ffprobe's format_name
    std::vector<std::string> streams;
  };
  const Case cases[] = {
      {"mkv", "matroska,webm", {"video:h264", "audio:aac", "subtitle:webvtt", "video:mjpeg+cover"}},
      {"m4a", "mov,mp4,m4a,3gp,3g2,mj2", {"audio:aac", "video:mjpeg+cover"}},
      {"opus", "ogg", {"audio:opus", "video:mjpeg+cover"}},
      {"flac", "flac", {"audio:flac", "video:mjpeg+cover"}},
  };
  auto chosen = settings();
  chosen.subtitle_languages = "en";
  chosen.max_concurrent_downloads = 4;
  // The cover as served; its square crop has a test of its own.
  chosen.square_audio_cover = false;
  MediaServer server(media);
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    // A folder each, since runs of one video would share their download's name.
    chosen.file_name_template = c.format + "/%(title)s.%(ext)s";
    ASSERT_TRUE(save(chosen));
    ids.push_back(start(server.url("/page.html"), c.format));
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.format);
    auto done = run_to_end(ids[i]);
    ASSERT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("");
    ASSERT_TRUE(done.file_path);
    EXPECT_EQ(fs::path(*done.file_path).parent_path(), videos / c.format);
    EXPECT_EQ(fs::path(*done.file_path).extension(), "." + c.format);
    const auto probed = probe(*done.file_path);
    EXPECT_EQ(probed["format"].value("format_name", ""), c.container);
    EXPECT_EQ(streams_of(probed), c.streams) << probed.dump();
  }
  runtime.wait_idle();
}

// Ten seconds of independent noise in each of two channels, which no encoder
// can squeeze below the bitrate it is asked for: AAC in MP4, Opus in WebM.
void make_music(const fs::path& output) {
  std::vector<std::string> args = {"-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=160x120:rate=10",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "anoisesrc=color=white:sample_rate=48000:amplitude=0.3:seed=1",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "anoisesrc=color=white:sample_rate=48000:amplitude=0.3:seed=2",
                                   "-filter_complex",
                                   "[1:a][2:a]amerge=inputs=2[a]",
                                   "-map",
                                   "0:v",
                                   "-map",
                                   "[a]",
                                   "-t",
                                   "10"};
  if (output.extension() == ".webm")
    args.insert(args.end(),
                {"-c:v", "libvpx-vp9", "-b:v", "50k", "-c:a", "libopus", "-b:a", "450k"});
  else
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                             "-c:a", "aac", "-b:a", "450k"});
  args.push_back(output.string());
  auto run = run_captured("ffmpeg", args);
  ASSERT_TRUE(run && run->status.success()) << (run ? run->err : run.error());
}

// The bitrate ffprobe reads for each audio quality, within 10%: MP3 and Opus
// from an AAC source, M4A from an Opus one (an AAC source goes into M4A as it is).
TEST_F(RealOutputCurrent, EachAudioQualityGivesItsBitrate) {
  make_music(media / "music.mp4");
  make_music(media / "music.webm");
  auto chosen = settings();
  chosen.embed_metadata = chosen.embed_thumbnail = chosen.embed_chapters = false;
  chosen.max_concurrent_downloads = 3;
  MediaServer server(media, 64 * 1024 * 1024);
  for (const std::string quality : {"320", "256", "192", "128"}) {
    chosen.audio_quality = quality;
    chosen.file_name_template = quality + "/%(title)s.%(ext)s";
    ASSERT_TRUE(save(chosen));
    const std::pair<std::string, std::string> runs[] = {
        {"mp3", "/music.mp4"}, {"opus", "/music.mp4"}, {"m4a", "/music.webm"}};
    std::vector<std::pair<std::string, std::string>> ids;
    for (const auto& [format, path] : runs)
      ids.emplace_back(format, start(server.url(path), format));
    for (const auto& [format, id] : ids) {
      SCOPED_TRACE(quality + " " + format);
      const auto done = run_to_end(id);
      ASSERT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("");
      ASSERT_TRUE(done.file_path);
      EXPECT_EQ(fs::path(*done.file_path).extension(), "." + format);
      auto run = run_captured("ffprobe", {"-v", "error", "-show_entries", "format=bit_rate", "-of",
                                          "default=nw=1:nk=1", *done.file_path});
      ASSERT_TRUE(run && run->status.success());
      const double kbits = std::stod(run->out) / 1000;
      const double asked = std::stod(quality);
      EXPECT_NEAR(kbits, asked, asked * 0.1);
      std::cout << format << " at " << quality << " kbit/s: ffprobe " << kbits << " kbit/s\n";
    }
  }
  runtime.wait_idle();
}

// Each audio format's cover is the poster's centre, square; a video keeps
// the poster's shape, and so does audio with the crop switched off.
TEST_F(RealOutputCurrent, AudioCoversAreCroppedToACentredSquare) {
  struct Case {
    std::string format;
    bool square;
    std::pair<int, int> cover;  // width, height
  };
  const Case cases[] = {
      {"mp3", true, {90, 90}},  {"m4a", true, {90, 90}},   {"opus", true, {90, 90}},
      {"flac", true, {90, 90}}, {"mp3", false, {160, 90}}, {"mp4", true, {160, 90}},
  };
  auto chosen = settings();
  chosen.max_concurrent_downloads = 6;
  MediaServer server(media);
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    chosen.square_audio_cover = c.square;
    chosen.file_name_template = c.format + (c.square ? "-square" : "") + "/%(title)s.%(ext)s";
    ASSERT_TRUE(save(chosen));
    ids.push_back(start(server.url("/page.html"), c.format));
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.format + (c.square ? " square" : ""));
    const auto done = run_to_end(ids[i]);
    ASSERT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("");
    ASSERT_TRUE(done.file_path);
    auto run = run_captured("ffprobe", {"-v", "error", "-show_entries",
                                        "stream=width,height:stream_disposition=attached_pic",
                                        "-of", "json", *done.file_path});
    ASSERT_TRUE(run && run->status.success());
    std::optional<std::pair<int, int>> cover;
    for (const auto& stream : Json::parse(run->out).value("streams", Json::array()))
      if (stream.contains("disposition") && stream["disposition"].value("attached_pic", 0) == 1)
        cover = std::pair{stream.value("width", 0), stream.value("height", 0)};
    EXPECT_EQ(cover, c.cover) << run->out;
    if (cover) std::cout << c.format << " cover: " << cover->first << "x" << cover->second << "\n";
  }
  runtime.wait_idle();
}

// A page whose video comes through `route` ("held/", "die/"), with the
// poster and subtitles served whole: yt-dlp writes those first.
void write_page_through(const fs::path& folder, const std::string& route) {
  testing::make_video(folder / "long.mp4", 20, "640x360");
  testing::write_text_file(
      folder / (route.substr(0, route.size() - 1) + ".html"),
      "<!doctype html><html><head><title>Side files</title></head><body><video src=\"" + route +
          "long.mp4\" poster=\"poster.jpg\"><track kind=\"subtitles\" srclang=\"en\" "
          "src=\"subs.vtt\"></video></body></html>");
}

// Everything below the save folder, files and folders, hidden ones too.
std::vector<std::string> everything_below(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::ranges::sort(names);
  return names;
}

// Whatever a run wrote besides its finished file (the poster, the subtitles,
// their partial files, the partial video) goes when its entry goes: after a
// cancel, a removal of a paused entry and one of a failed entry.
TEST_P(RealOutput, SideFilesGoWithTheirEntry) {
  write_page_through(media, "held/");
  write_page_through(media, "die/");
  shared_state()->undo_time = std::chrono::milliseconds(100);
  auto chosen = settings();
  chosen.subtitle_languages = "en";
  ASSERT_TRUE(save(chosen));
  MediaServer server(media, 8 * 1024);
  const auto wrote_side_files = [&](const std::string& id) {
    const fs::path run = videos / (".pellora-" + id);
    return ui.run_until(
        [&] {
          std::error_code error;
          bool poster = false, subtitles = false, video = false;
          for (auto it = fs::directory_iterator(run, error);
               !error && it != fs::directory_iterator(); it.increment(error)) {
            const auto name = it->path().filename().string();
            poster |= name.ends_with(".jpg");
            subtitles |= name.ends_with(".en.vtt");
            video |= name.ends_with(".mp4.part") && it->file_size(error) > 0;
          }
          return poster && subtitles && video;
        },
        testing::kRealRunLimit);
  };
  const auto gone_once_undo_ends = [&](const std::string& id) {
    ASSERT_TRUE(call("delete_download", {{"id", id}}));
    EXPECT_TRUE(
        ui.run_until([&] { return everything_below(videos).empty(); }, testing::kRealRunLimit))
        << fmt::format("{}", fmt::join(everything_below(videos), ", "));
  };

  {
    SCOPED_TRACE("cancelled");
    const auto id = start(server.url("/held.html"));
    ASSERT_TRUE(wrote_side_files(id));
    gone_once_undo_ends(id);
  }
  {
    SCOPED_TRACE("paused, then removed");
    const auto id = start(server.url("/held.html"));
    ASSERT_TRUE(wrote_side_files(id));
    ASSERT_TRUE(call("pause_download", {{"id", id}}));
    EXPECT_EQ(run_to_end(id).status, DownloadStatus::paused);
    gone_once_undo_ends(id);
  }
  {
    SCOPED_TRACE("failed, then removed");
    const auto id = start(server.url("/die.html"));
    EXPECT_EQ(run_to_end(id).status, DownloadStatus::failed);
    // Until then it keeps them, hidden in its own folder, for a retry.
    for (const auto& name : everything_below(videos))
      EXPECT_TRUE(name.starts_with(".pellora-" + id)) << name;
    gone_once_undo_ends(id);
  }
  runtime.wait_idle();
}

class RealOutputDebian : public RealOutputBase {
 protected:
  void SetUp() override { install(kDebianYtDlp); }
};

TEST_F(RealOutputDebian, ATemplateWithASlashWritesIntoASubfolderAndOneWithDotDotIsRefused) {
  auto chosen = as_served();
  chosen.file_name_template = "%(title)s/%(id)s.%(ext)s";
  auto done = download_page(chosen);
  ASSERT_TRUE(done.file_path);
  const fs::path file = *done.file_path;
  EXPECT_EQ(file.parent_path(), videos / done.title);
  EXPECT_EQ(file.extension(), ".mp4");
  EXPECT_EQ(read_text_file(file), read_text_file(media / "clip.mp4"));

  auto escaping = chosen;
  escaping.file_name_template = "%(title)s/../../%(id)s.%(ext)s";
  auto refused = save(escaping);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The file name must end with .%(ext)s and stay inside the save folder");
  EXPECT_EQ(load_settings(data_dir), chosen);
}

// yt-dlp replaces what Windows refuses in a title on every system; the
// setting also covers the rest of the name, such as the template's own text.
TEST_F(RealOutputDebian, WindowsSafeNamesReplaceWhatWindowsRefuses) {
  auto chosen = as_served();
  chosen.file_name_template = "%(id)s <clip>.%(ext)s";
  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows);
    chosen.windows_file_names = windows;
    chosen.save_directory = (videos / (windows ? "windows" : "linux")).string();
    auto done = download_page(chosen);
    ASSERT_TRUE(done.file_path);
    const auto name = fs::path(*done.file_path).filename().string();
    EXPECT_EQ(name.find_first_of("<>") == std::string::npos, windows) << name;
    EXPECT_EQ(read_text_file(*done.file_path), read_text_file(media / "clip.mp4"));
  }
}

// The resumed run has the template, subtitles and embedding of its start:
// it asks only for the rest, and the file is the source byte for byte,
// under the first name, though the settings changed all of them.
TEST_F(RealOutputDebian, AResumeContinuesItsPartFileWhateverTheSettingsNowSay) {
  testing::make_video(media / "long.mp4", 20, "640x360");
  auto first = as_served();
  ASSERT_TRUE(save(first));
  MediaServer server(media, 8 * 1024);
  const std::string id = start(server.url("/held/long.mp4"), "mp4");
  // yt-dlp writes it in the run's own folder until it is finished.
  const fs::path part = videos / (".pellora-" + id) / "long [long].mp4.part";
  ASSERT_TRUE(ui.run_until(
      [&] {
        std::error_code error;
        return fs::file_size(part, error) > 0 && !error;
      },
      testing::kRealRunLimit));
  ASSERT_EQ(*call("pause_download", {{"id", id}}), "null");
  EXPECT_EQ(run_to_end(id).status, DownloadStatus::paused);

  auto changed = settings();
  changed.file_name_template = "%(id)s renamed.%(ext)s";
  changed.subtitle_languages = "en";
  ASSERT_TRUE(save(changed));
  server.release();
  ASSERT_TRUE(call("resume_download", {{"id", id}}));
  const auto done = run_to_end(id);
  ASSERT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("");
  EXPECT_EQ(done.file_path, (videos / "long [long].mp4").string());
  EXPECT_EQ(read_text_file(videos / "long [long].mp4"), read_text_file(media / "long.mp4"));
  EXPECT_EQ(files_in_videos(), std::vector<std::string>{"long [long].mp4"});
  const auto log = server.request_log();
  EXPECT_TRUE(asked_for_the_rest(log, "/held/long.mp4")) << log;
}

}  // namespace
}  // namespace pellora
