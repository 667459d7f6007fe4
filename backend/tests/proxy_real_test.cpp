// SPDX-License-Identifier: GPL-3.0-or-later
// The proxy setting with real yt-dlp and a local counting proxy: the probe,
// the download, the update and Pellora's own fetch of yt-dlp all go through
// it, and its password is in no error text.
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "core/sha256.hpp"
#include "store/store.hpp"
#include "support/counting_proxy.hpp"
#include "support/local_server.hpp"
#include "support/media_server.hpp"
#include "support/real_yt_dlp.hpp"
#include "support/temp_dir.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::CountingProxy;
using testing::kCurrentYtDlp;
using testing::kDebianYtDlp;
using testing::LocalServer;
using testing::MediaServer;
using testing::Route;

const std::string kBinaryPath = "/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux";
const std::string kSumsPath = "/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS";
const std::string kPassword = "s3cr%40t";  // "s3cr@t" as an address writes it

class RealProxy : public ::testing::Test,
                  protected testing::RealYtDlp,
                  public ::testing::WithParamInterface<fs::path> {
 protected:
  CountingProxy proxy{root / "proxy"};

  AppSettings through(const std::string& address) const {
    auto settings = as_served();
    settings.proxy = address;
    return settings;
  }
};

TEST_P(RealProxy, ProbeAndDownloadGoThroughTheProxy) {
  install_yt_dlp(GetParam());
  testing::make_video_page(media, "Through the proxy");
  start_program();
  ASSERT_TRUE(save(through(proxy.address("user:" + kPassword))));
  MediaServer server(media);

  auto preview = call("get_video_preview", {{"url", server.url("/page.html")}});
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(proxy.count("GET " + server.url("/page.html")), 1u);
  // The user and password reached the proxy as its sign-in.
  EXPECT_EQ(proxy.count("auth=Basic"), proxy.requests().size());

  const auto before = proxy.requests().size();
  auto done = download(server.url("/page.html"));
  ASSERT_EQ(done.status, DownloadStatus::complete) << done.error.value_or("");
  EXPECT_EQ(proxy.count("GET " + server.url("/page.html")), 2u);
  EXPECT_GE(proxy.count("GET " + server.url("/clip.mp4")), 1u);
  EXPECT_GT(proxy.requests().size(), before);
  EXPECT_TRUE(fs::exists(*done.file_path));
}

TEST_P(RealProxy, APasswordIsInNoErrorText) {
  install_yt_dlp(GetParam());
  testing::make_video_page(media, "Nowhere");
  start_program();
  // A port nothing listens on: yt-dlp names the proxy in its error.
  const std::string closed = "http://user:" + kPassword + "@127.0.0.1:9";
  ASSERT_TRUE(save(through(closed)));
  MediaServer server(media);
  auto preview = call("get_video_preview", {{"url", server.url("/page.html")}});
  ASSERT_FALSE(preview);
  auto done = download(server.url("/page.html"));
  ASSERT_EQ(done.status, DownloadStatus::failed);
  for (const auto& text : {preview.error(), done.error.value_or("")}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("s3cr"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(YtDlp, RealProxy, ::testing::Values(kDebianYtDlp, kCurrentYtDlp),
                         [](const auto& info) {
                           return info.param == kDebianYtDlp ? std::string("Debian")
                                                             : std::string("Current");
                         });

// Pellora's own fetch of yt-dlp and yt-dlp's update both use the proxy.
class ProxiedTools : public ::testing::Test, protected testing::RealYtDlp {
 protected:
  CountingProxy proxy{root / "proxy"};
  LocalServer release{root / "release"};
};

TEST_F(ProxiedTools, TheFetchAndTheUpdateGoThroughTheProxy) {
  const auto body = testing::read_text_file(kCurrentYtDlp);
  release.set_route(kBinaryPath, Route().with_body_file(kCurrentYtDlp));
  release.set_route(kSumsPath, Route().with_body(sha256_hex(body) + "  yt-dlp_linux\n"));
  start_program({release.origin(), release.ca_file().string()});
  auto settings = as_served();
  settings.proxy = proxy.address("user:" + kPassword);
  ASSERT_TRUE(save(settings));

  auto fetched = call("initialize_yt_dlp", {{"checkForUpdate", false}});
  ASSERT_TRUE(fetched) << fetched.error();
  const std::string tunnel = "CONNECT " + release.origin().substr(std::string("https://").size());
  EXPECT_EQ(proxy.count(tunnel), 2u);  // the checksum list and the program
  EXPECT_EQ(proxy.count("auth=Basic"), 2u);

  // The update asks the project's host, which this proxy never reaches: it
  // is refused there, and nothing left the machine.
  auto updated = call("initialize_yt_dlp", {{"checkForUpdate", true}});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().find("s3cr"), std::string::npos) << updated.error();
  EXPECT_GE(proxy.requests().size(), 3u);
  for (const auto& line : proxy.requests()) {
    if (line.find(tunnel) == std::string::npos) {
      EXPECT_NE(line.find("auth=Basic"), line.npos);
    }
  }
}

}  // namespace
}  // namespace pellora
