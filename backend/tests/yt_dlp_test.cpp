// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/yt_dlp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <latch>
#include <thread>

#include "core/json.hpp"
#include "core/process.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "support/local_server.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_queue.hpp"

namespace pellora {
namespace {

using ::testing::HasSubstr;
using testing::LocalServer;
using testing::read_text_file;
using testing::Route;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_shell_script;
using testing::write_text_file;

// The paths that ensure_binary asks for below the release origin. The local server answers on the
// same ones, so a change of either path in the program shows up here as a 404.
const std::string kBinaryPath = "/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux";
const std::string kSumsPath = "/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS";

// The installed Debian program serves as the release body, because the tests need bytes that
// really run and report a version. Without that package they cannot pass.
std::string debian_yt_dlp() { return read_text_file("/usr/bin/yt-dlp"); }

// Gives an empty text when the program cannot be run. The first fetch test checks that it is not
// empty, since two failed runs would otherwise compare as equal.
std::string debian_version() {
  auto run = run_captured("/usr/bin/yt-dlp", {"--version"});
  return run ? std::string(trim(run->out)) : "";
}

// Sets the two limits the tests vary and leaves the others at their defaults. The response limit
// runs until the headers are in; the stall time is how long a body may stay too slow.
HttpLimits limits(std::chrono::milliseconds response, std::chrono::seconds stall) {
  HttpLimits limits;
  limits.response = response;
  limits.stall_time = stall;
  return limits;
}

// Makes the file another user's: root hands it over; anyone else has it
// replaced by a link to one of root's programs.
void give_away(const std::filesystem::path& path) {
  // Only root may hand a file to another user, so both ways are needed for the test to run under
  // either account.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    return;
  }
  // The old file has to go first, as a link cannot be created over an existing name.
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/usr/bin/yt-dlp", path);
}

// One line of a checksum list: the digest in hex, two spaces and the file name. Passing other
// bytes than the published ones gives a well-formed line with the wrong digest.
std::string sums_line(const std::string& body, const std::string& name = "yt-dlp_linux") {
  return sha256_hex(body) + "  " + name + "\n";
}

// How the release host answers, and the error that follows.
struct RouteCase {
  const char* what;
  Route route;
  // A string rather than a literal, because the expected messages contain the server's address,
  // known only at run time.
  std::string error;
};

// A release host on 127.0.0.1 with its own CA, and a data folder that does
// not exist yet (nor does its parent).
class ReleaseHost : public ::testing::Test {
 protected:
  ReleaseHost() : server(dir / "server") {}

  // Serves the body with a list that matches it, unless the caller gives another list. The default
  // list begins with an entry for a different file, so the right line has to be found by name.
  void publish(const std::string& body, std::optional<std::string> sums = std::nullopt) {
    server.set_route(kBinaryPath, Route().with_body(body));
    server.set_route(kSumsPath,
                     Route().with_body(sums.value_or("0000  yt-dlp_macos\n" + sums_line(body))));
  }

  ReleaseSource release() const { return {server.origin(), server.ca_file().string()}; }
  // Runs the fetch as a first use does, with no receiver for events and the default channel. Tests
  // that need either call ensure_binary themselves.
  std::expected<std::filesystem::path, std::string> ensure(const HttpLimits& limits = {}) {
    return ensure_binary(data_dir, release(), limits);
  }
  std::filesystem::path managed() const { return data_dir / "yt-dlp"; }
  // Where the download is written before it is moved into place. Tests check that it is gone after
  // a success and after a failure alike.
  std::filesystem::path temporary() const { return data_dir / "yt-dlp.download"; }

  // Declared before the server and data_dir, which are both built from it. Members are destroyed
  // in reverse order, so the server also goes before the folder it uses.
  TempDir dir;
  LocalServer server;
  std::filesystem::path data_dir = dir / "data" / "pellora";
};

TEST_F(ReleaseHost, FetchesARunnableCopyIntoAMissingFolder) {
  const auto body = debian_yt_dlp();
  publish(body);
  auto path = ensure();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, managed());
  EXPECT_EQ(read_text_file(managed()), body);
  struct stat info {};
  ASSERT_EQ(::stat(managed().c_str(), &info), 0);
  // The mask keeps the set-user, set-group and sticky bits too, so none of them may be set. Write
  // access for group or others would make the next use refuse the copy.
  EXPECT_EQ(info.st_mode & 07777, 0755);
  // The data folder and its missing parent are the user's alone.
  for (const auto& folder : {data_dir, data_dir.parent_path()}) {
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700) << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(temporary()));
  // Runs the fetched copy, which shows that it is executable as well as complete.
  EXPECT_EQ(installed_version(*path), debian_version());
  EXPECT_FALSE(debian_version().empty());

  // Exactly two requests, the program first and its checksum list second.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kBinaryPath);
  EXPECT_EQ(requests[1].path, kSumsPath);
  for (const auto& request : requests) {
    SCOPED_TRACE(request.path);
    EXPECT_EQ(request.method, "GET");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", server.origin().substr(8)}, {"User-Agent", "pellora"}};
    EXPECT_EQ(request.headers, expected);
  }
}

// The nightly channel's first fetch takes the nightly builds' release, checked
// against its own checksum list; the stable release is never asked for.
TEST_F(ReleaseHost, TheNightlyChannelFetchesTheNightlyBuilds) {
  // The same two file names under the nightly repository's folder.
  const std::string folder = "/yt-dlp/yt-dlp-nightly-builds/releases/latest/download/";
  const auto body = debian_yt_dlp();
  server.set_route(folder + "yt-dlp_linux", Route().with_body(body));
  server.set_route(folder + "SHA2-256SUMS", Route().with_body(sums_line(body)));
  // A stable body is on offer as well, so a fetch from the wrong channel would be noticed by its
  // bytes and its request.
  server.set_route(kBinaryPath, Route().with_body("#!/bin/sh\necho stable\n"));
  auto path = ensure_binary(data_dir, release(), {}, nullptr, "nightly");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(read_text_file(managed()), body);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, folder + "yt-dlp_linux");
  EXPECT_EQ(requests[1].path, folder + "SHA2-256SUMS");
  // A copy from nightly goes back to stable with its first stable update.
  EXPECT_EQ(update_arguments(managed(), "stable"),
            (std::vector<std::string>{"--update-to", "stable"}));

  // A nightly release that does not match its list is refused as a stable one is.
  std::filesystem::remove(managed());
  // The entry has the right name and a well-formed digest, but of other bytes, so the comparison
  // of digests is what fails.
  server.set_route(folder + "SHA2-256SUMS", Route().with_body(sums_line("other bytes")));
  auto refused = ensure_binary(data_dir, release(), {}, nullptr, "nightly");
  EXPECT_FALSE(refused);
  EXPECT_FALSE(std::filesystem::exists(managed()));
}

TEST_F(ReleaseHost, APresentCopyIsUsedWithoutAnyRequest) {
  publish(debian_yt_dlp());
  std::filesystem::create_directories(data_dir);
  struct Present {
    const char* what;
    // Makes what already stands at the managed path. Even an empty file or a folder counts as
    // present: ensure_binary returns the path and does not test whether it would run.
    std::function<void()> make;
  } cases[] = {
      {"a script", [&] { write_shell_script(managed(), "echo 1.0\n"); }},
      {"an empty file", [&] { write_text_file(managed(), ""); }},
      {"a folder", [&] { std::filesystem::create_directory(managed()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all, since one of the cases leaves a folder.
    std::filesystem::remove_all(managed());
    c.make();
    auto path = ensure();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, managed());
  }
  // A valid release was published, so a request would have been answered; the empty list shows
  // that none was made.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReleaseHost, ReusesAndTruncatesALeftoverTemporaryFile) {
  const auto body = "#!/bin/sh\necho 2025.01.01\n";
  publish(body);
  std::filesystem::create_directories(data_dir);
  // Much longer than the new body, so without truncation the tail of x's would remain after the
  // script and spoil the file.
  write_text_file(temporary(), std::string(100000, 'x'));
  ASSERT_TRUE(ensure());
  EXPECT_EQ(read_text_file(managed()), body);
  EXPECT_FALSE(std::filesystem::exists(temporary()));
  EXPECT_EQ(installed_version(managed()), "2025.01.01");
}

TEST_F(ReleaseHost, ReportsAFolderThatCannotBeCreated) {
  publish(debian_yt_dlp());
  // A plain file stands where a parent folder is needed, so creating the folder fails with error
  // 20.
  write_text_file(dir / "file", "");
  auto path = ensure_binary(dir / "file" / "pellora", release());
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Not a directory (os error 20)");
  // The folder is created before anything is fetched, so this failure costs no request.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReleaseHost, RefusedRequestsInstallNothing) {
  const auto body = debian_yt_dlp();
  const auto where = server.url(kBinaryPath);
  // The loop redirects to itself until the limit of ten is reached. The plain HTTP case is refused
  // for its protocol before any connection, so nothing has to listen at that address; the message
  // names the redirect's target, not the first address.
  RouteCase cases[] = {
      {"not found", Route().with_status(404),
       "Could not download yt-dlp: HTTP status 404 Not Found (" + where + ")"},
      {"server error", Route().with_status(503),
       "Could not download yt-dlp: HTTP status 503 Service Unavailable (" + where + ")"},
      {"redirect loop", Route().with_status(302).with_location(kBinaryPath),
       "Could not download yt-dlp: Maximum (10) redirects followed (" + where + ")"},
      {"plain HTTP redirect",
       Route().with_status(302).with_location("http://127.0.0.1:1/yt-dlp_linux"),
       "Could not download yt-dlp: Protocol \"http\" not supported or disabled in libcurl "
       "(http://127.0.0.1:1/yt-dlp_linux)"},
  };
  // The list is correct throughout, so only the answer for the program itself can cause the
  // failure.
  server.set_route(kSumsPath, Route().with_body(sums_line(body)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.set_route(kBinaryPath, c.route);
    auto path = ensure();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(managed()));
    EXPECT_FALSE(std::filesystem::exists(temporary()));
  }
  // The next call starts again from the beginning.
  server.set_route(kBinaryPath, Route().with_body(body));
  // The failures above leave nothing behind that would block a later fetch.
  EXPECT_TRUE(ensure());
}

TEST_F(ReleaseHost, FollowsUpToTenRedirects) {
  const auto body = debian_yt_dlp();
  server.set_route(kSumsPath, Route().with_body(sums_line(body)));
  server.set_route("/final", Route().with_body(body));
  // One redirect, the limit itself and one past it.
  for (int hops : {1, 10, 11}) {
    SCOPED_TRACE(hops);
    // A copy installed in the previous round would be used without a request, and the redirects
    // would go untested.
    std::filesystem::remove_all(data_dir);
    // kBinaryPath -> /hop/1 -> ... -> /final, `hops` redirects in all.
    for (int i = 0; i < hops; ++i) {
      // With one hop the first path leads straight to /final. With ten it leads to /hop/1, and
      // /hop/9 leads to /final.
      auto from = i == 0 ? kBinaryPath : "/hop/" + std::to_string(i);
      auto to = i + 1 == hops ? "/final" : "/hop/" + std::to_string(i + 1);
      // Even steps answer 302 and odd ones 301, so a long chain mixes both kinds.
      server.set_route(from, Route().with_status(i % 2 ? 301 : 302).with_location(to));
    }
    auto path = ensure();
    EXPECT_EQ(path.has_value(), hops <= 10) << (path ? "" : path.error());
    if (!path) {
      EXPECT_THAT(path.error(), StartsWith("Could not download yt-dlp: Maximum (10) redirects"));
    }
  }
}

TEST_F(ReleaseHost, AnUntrustedCertificateIsRefused) {
  publish(debian_yt_dlp());
  // The same working server as elsewhere, but without its CA file. That is the only difference
  // from a successful fetch, so the certificate check must be what refuses it.
  auto path = ensure_binary(data_dir, ReleaseSource{server.origin(), ""});
  ASSERT_FALSE(path);
  EXPECT_THAT(path.error(), StartsWith("Could not download yt-dlp: SSL certificate problem"));
  EXPECT_THAT(path.error(), HasSubstr(server.url(kBinaryPath)));
  EXPECT_FALSE(std::filesystem::exists(managed()));
}

TEST_F(ReleaseHost, TimeLimitsCoverTheResponseAndAStalledBodySeparately) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const auto body = debian_yt_dlp();
  // A valid list is served throughout, so the time limits alone decide the outcome.
  server.set_route(kSumsPath, Route().with_body(sums_line(body)));
  const auto where = server.url(kBinaryPath);
  // Each case keeps the other limit long, so only the one under test can run out.
  struct Case {
    const char* what;
    // The silent server sends no headers in time and fails as a download; the other two fail while
    // the body is read. The trickle never stops: one byte every 0.05 seconds is 20 bytes a second,
    // far below 1024, and its 400 bytes would take about 20 seconds. So the limit measures speed,
    // not just silence.
    Route route;
    HttpLimits limits;
    std::string error;
  } cases[] = {
      {"silent server", Route().with_body(body).held_for(5), limits(milliseconds(500), seconds(60)),
       "Could not download yt-dlp: no response within 500 ms (" + where + ")"},
      {"a body that stops", Route().with_body(body).stall_after_bytes(100),
       limits(milliseconds(60000), seconds(2)),
       "Could not read the yt-dlp download: Operation too slow. Less than 1024 bytes/sec "
       "transferred the last 2 seconds (" +
           where + ")"},
      {"a trickle", Route().with_body(std::string(400, '#')).in_pieces(1, 0.05),
       limits(milliseconds(60000), seconds(2)),
       "Could not read the yt-dlp download: Operation too slow. Less than 1024 bytes/sec "
       "transferred the last 2 seconds (" +
           where + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.set_route(kBinaryPath, c.route);
    auto path = ensure(c.limits);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(managed()));
  }
}

TEST_F(ReleaseHost, ASlowButTimelyBodyIsAccepted) {
  const auto body = "#!/bin/sh\necho 2025.02.02\n";
  publish(body);
  // The body takes longer than the response limit, which ends with the headers.
  server.set_route(kBinaryPath, Route().with_body(body).in_pieces(8, 1.0));
  // The 26 bytes go out in pieces of 8, four in all with a second between them, so the body needs
  // about three seconds against a response limit of two. It is also slower than 1024 bytes a
  // second, but not for the 60 seconds the stall limit allows.
  auto path = ensure(limits(std::chrono::seconds(2), std::chrono::seconds(60)));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(read_text_file(*path), body);
}

// A release as large as yt-dlp's at 1 MB/s takes longer than any fixed limit
// on the whole body would allow; it arrives, and reports each whole percent once.
TEST_F(ReleaseHost, ALargeReleaseOnASlowLinkArrivesWithItsProgress) {
  // 35 MiB, or 36700160 bytes.
  std::string body(35 << 20, '\0');
  // Fills the body with varied bytes, so that a lost, repeated or misplaced piece changes the
  // digest; with a constant filling, swapped pieces would go unnoticed.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 24);
  publish(body);
  // 64 KiB every sixteenth of a second is 1 MiB a second, so the 560 pieces take about 35 seconds.
  server.set_route(kBinaryPath, Route().with_body(body).in_pieces(1 << 16, 1.0 / 16));
  testing::RecordingEvents events;
  auto path = ensure_binary(data_dir, release(), {}, &events);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(std::filesystem::file_size(*path), body.size());

  std::vector<int> percents;
  for (const auto& event : events.events()) {
    // Progress is the only kind of event expected here, as there was no earlier copy to refuse.
    ASSERT_EQ(event.name, "tool-progress");
    auto payload = Json::parse(event.payload);
    EXPECT_EQ(payload["tool"], "yt-dlp");
    percents.push_back(payload["percent"]);
  }
  ASSERT_FALSE(percents.empty());
  // Sorted with no equal neighbours means strictly rising: no percent is repeated and none goes
  // back.
  EXPECT_TRUE(std::ranges::is_sorted(percents) &&
              std::ranges::adjacent_find(percents) == percents.end())
      << ::testing::PrintToString(percents);
  EXPECT_GE(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  // A percent takes a third of a second; a busy machine may skip a few, not most.
  EXPECT_GE(percents.size(), 10u);
}

// A copy another user owns or may change is never run: it is replaced by a
// fresh one, and the page is told why.
TEST_F(ReleaseHost, ACopyOthersControlIsReplacedNotRun) {
  const auto body = debian_yt_dlp();
  publish(body);
  // The script touches this file when it runs. It lies outside data_dir, so clearing that folder
  // between rounds does not hide a run from an earlier one.
  const auto ran = dir / "ran";
  struct Case {
    const char* what;
    // Turns a good copy into one that others control. The first two differ only in which write bit
    // is set, group or others; the third changes the owner.
    std::function<void()> spoil;
    std::string why;
  } cases[] = {
      {"group may write",
       [&] { std::filesystem::permissions(managed(), std::filesystem::perms(0775)); },
       "other users can change it"},
      {"others may write",
       [&] { std::filesystem::permissions(managed(), std::filesystem::perms(0757)); },
       "other users can change it"},
      {"another user's", [&] { give_away(managed()); }, "another user owns it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(data_dir);
    // The script would report 2000.01.01 if it were run, a version that no check below expects.
    write_shell_script(managed(), "touch '" + ran.string() + "'\necho 2000.01.01\n");
    c.spoil();
    // Asking for the version would normally run the program, so both queries must refuse the copy
    // too and give nothing.
    EXPECT_EQ(known_version(managed()), std::nullopt);
    EXPECT_EQ(known_version_without_running(managed()), VersionAtHand{});

    testing::RecordingEvents events;
    auto path = ensure_binary(data_dir, release(), {}, &events);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read_text_file(managed()), body);
    struct stat info {};
    // lstat looks at the path itself. In the case where the copy was replaced by a link, stat
    // would report the link's target and miss a link still standing there.
    ASSERT_EQ(::lstat(managed().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0755);
    auto seen = events.events();
    ASSERT_FALSE(seen.empty());
    // The refusal comes before any progress of the fetch that replaces the copy.
    EXPECT_EQ(seen.front().name, "tool-refused");
    EXPECT_EQ(Json::parse(seen.front().payload),
              (Json{{"tool", "yt-dlp"},
                    {"text", "Pellora did not run the yt-dlp in its data folder: " + c.why}}));
    // The fresh copy passes the ownership check and may be run again.
    EXPECT_EQ(known_version(managed()), debian_version());
    EXPECT_FALSE(std::filesystem::exists(ran));
  }
  // One fetch for each case: none of the spoiled copies was kept, and none was fetched twice.
  EXPECT_EQ(server.request_count(kBinaryPath), std::size(cases));
}

TEST_F(ReleaseHost, ACutOffBodyIsNotInstalled) {
  const auto body = debian_yt_dlp();
  publish(body);
  // Replaces the route made by publish and ends the body at half its length. The list still
  // matches the full body.
  server.set_route(kBinaryPath, Route().with_body(body).cut_after_bytes(body.size() / 2));
  auto path = ensure();
  ASSERT_FALSE(path);
  EXPECT_THAT(path.error(), StartsWith("Could not read the yt-dlp download: "));
  EXPECT_THAT(path.error(), HasSubstr(server.url(kBinaryPath)));
  EXPECT_FALSE(std::filesystem::exists(managed()));
  // The half already received must not stay behind under the temporary name either.
  EXPECT_FALSE(std::filesystem::exists(temporary()));
}

TEST_F(ReleaseHost, InstallsOnlyABodyThatMatchesThePublishedDigest) {
  const auto body = debian_yt_dlp();
  const auto digest = sha256_hex(body);
  // A digest of the right length for other bytes, used as the wrong digest and as filler for other
  // files' lines.
  const auto other = sha256_hex("something else");
  std::string upper = digest;
  // toupper is undefined for negative values, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The name must match as a whole: the right digest beside yt-dlp_linux_aarch64 does not count. A
  // digest of 63 digits instead of 64 makes the line no entry at all, so the message is about a
  // missing entry, not a differing digest. Capital digits, the "*" mark, a CRLF ending and a last
  // line without a break are accepted.
  struct Case {
    const char* what;
    std::optional<std::string> sums;  // nothing: the list is not published
    std::string error;                // empty: installed
  } cases[] = {
      {"no list", std::nullopt,
       "Could not verify the yt-dlp download: HTTP status 404 Not Found (" + server.url(kSumsPath) +
           ")"},
      {"no entry", other + "  yt-dlp\n" + digest + "  yt-dlp_linux_aarch64\n",
       "Could not verify the yt-dlp download: SHA2-256SUMS has no entry for yt-dlp_linux"},
      {"empty list", "",
       "Could not verify the yt-dlp download: SHA2-256SUMS has no entry for yt-dlp_linux"},
      {"other digest", other + "  yt-dlp_linux\n",
       "Could not verify the yt-dlp download: the SHA-256 digest of yt-dlp_linux differs from the "
       "one in SHA2-256SUMS"},
      {"truncated digest", digest.substr(0, 63) + "  yt-dlp_linux\n",
       "Could not verify the yt-dlp download: SHA2-256SUMS has no entry for yt-dlp_linux"},
      {"among others",
       other + "  yt-dlp\n" + digest + "  yt-dlp_linux\n" + other + "  yt-dlp.exe\n", ""},
      {"capitals, binary mark, CRLF", upper + " *yt-dlp_linux\r\n", ""},
      {"last line without a break", other + "  yt-dlp\n" + digest + "  yt-dlp_linux", ""},
  };
  server.set_route(kBinaryPath, Route().with_body(body));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the copy an accepted case installed, so that each list is really consulted.
    std::filesystem::remove_all(data_dir);
    server.set_route(kSumsPath, c.sums ? Route().with_body(*c.sums) : Route().with_status(404));
    auto path = ensure();
    if (c.error.empty()) {
      ASSERT_TRUE(path) << path.error();
      EXPECT_EQ(read_text_file(managed()), body);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error(), c.error);
      EXPECT_FALSE(std::filesystem::exists(managed()));
      EXPECT_FALSE(std::filesystem::exists(temporary()));
    }
  }
}

TEST_F(ReleaseHost, OverlappingFirstUsesFetchOnce) {
  const auto body = debian_yt_dlp();
  publish(body);
  // A slow body keeps the first fetch going while the others arrive.
  server.set_route(kBinaryPath, Route().with_body(body).in_pieces(body.size() / 5 + 1, 0.1));
  // The body is cut into five pieces 0.1 seconds apart, which gives all three callers time to
  // arrive during the first fetch.
  constexpr int kCallers = 3;
  // Holds each thread until all three are ready, so that their calls overlap.
  std::latch start(kCallers);
  // Sized in advance, with one slot for each thread. No two threads write the same element, so no
  // lock is needed.
  std::vector<std::expected<std::filesystem::path, std::string>> results(kCallers);
  std::vector<std::optional<std::string>> versions(kCallers);
  {
    // Each jthread joins when it is destroyed, so the end of this block waits for all callers and
    // the results can then be read.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      // The index is captured by value, since the loop changes it while the threads run; the rest
      // is shared by reference.
      callers.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = ensure();
        // Each caller runs its copy at once: it must be complete.
        if (results[i]) versions[i] = installed_version(*results[i]);
      });
    }
  }
  for (int i = 0; i < kCallers; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(results[i]) << results[i].error();
    EXPECT_EQ(*results[i], managed());
    EXPECT_EQ(versions[i], debian_version());
  }
  // The later callers waited for the first fetch and used its copy instead of starting their own.
  EXPECT_EQ(server.request_count(kBinaryPath), 1u);
  EXPECT_EQ(server.request_count(kSumsPath), 1u);
}

// No release server here: each test puts its own program into the folder and looks at how
// update_binary runs it and reads its outcome.
class UpdateBinary : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(UpdateBinary, DebiansYtDlpOfflineFailsWithItsOwnLastLine) {
  // Works on a copy, so the update is never asked of the installed program.
  std::filesystem::copy_file("/usr/bin/yt-dlp", dir / "yt-dlp");
  auto updated = update_binary(dir / "yt-dlp");
  ASSERT_FALSE(updated);
  // The program's own last line without its "ERROR: " prefix. The double space inside belongs to
  // the message, as only the ends are trimmed.
  EXPECT_EQ(updated.error(),
            "Unable to obtain version info; Please try again later or visit  "
            "https://github.com/yt-dlp/yt-dlp/releases/latest");
}

// The exit status decides whether the update failed, and the error output only supplies the text.
// An "ERROR:" line with exit code 0 is still a success, while a program ended by a signal is a
// failure like a nonzero code. The byte 351 octal is not valid UTF-8 here and becomes the
// replacement character EF BF BD.
TEST_F(UpdateBinary, ReportsTheLastMeaningfulLineOfAFailure) {
  struct Case {
    const char* what;
    std::string script;
    std::optional<std::string> error;  // nothing: success
  } cases[] = {
      {"success with noise", "echo 'ERROR: ignored' >&2; echo Updated; exit 0\n", std::nullopt},
      {"last line", "printf 'WARNING: a\\nERROR: it failed  \\n\\n  \\n' >&2; exit 1\n",
       "it failed"},
      {"empty error output", "echo 'only stdout'; exit 1\n",
       "yt-dlp could not download this video"},
      {"exit code 100", "echo 'ERROR: ERROR: twice' >&2; exit 100\n", "twice"},
      {"killed", "echo 'ERROR: dying' >&2; kill -KILL $$\n", "dying"},
      {"bytes that are not UTF-8", "printf 'ERROR: caf\\351\\n' >&2; exit 1\n", "caf\xEF\xBF\xBD"},
      {"only -U is passed",
       "[ \"$#\" = 1 ] && [ \"$1\" = -U ] && exit 0; echo \"args: $*\" >&2; exit 1\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Overwrites the program of the previous round at the same path.
    write_shell_script(dir / "yt-dlp", c.script);
    auto updated = update_binary(dir / "yt-dlp");
    if (c.error) {
      ASSERT_FALSE(updated);
      EXPECT_EQ(updated.error(), *c.error);
    } else {
      EXPECT_TRUE(updated) << updated.error();
    }
  }
}

// Each update asks for the channel of the settings; a copy that came from
// nightly goes back to stable once, and then updates as stable does.
TEST_F(UpdateBinary, TheChannelChoosesWhatTheUpdateAsksFor) {
  // The script writes its arguments here and truncates the file each time, so it holds the latest
  // call only.
  const auto log = dir / "args";
  struct Step {
    const char* channel;
    int exit_code;
    const char* asked;
  } steps[] = {
      {"stable", 0, "-U"},
      {"nightly", 0, "--update-to nightly"},
      {"nightly", 0, "--update-to nightly"},
      // A failed return leaves the copy a nightly one, asked to go back again.
      {"stable", 1, "--update-to stable"},
      {"stable", 0, "--update-to stable"},
      {"stable", 0, "-U"},
  };
  // The steps build on each other and cannot be reordered. A successful nightly update marks the
  // copy, the failed return keeps the mark, and the successful one clears it, so the last step is
  // back to -U. The mark survives although the script is rewritten each round, so it is not kept
  // in the program's contents.
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.channel) + " " + step.asked);
    write_shell_script(dir / "yt-dlp", "echo \"$*\" > '" + log.string() +
                                           "'; echo 'ERROR: no' >&2; exit " +
                                           std::to_string(step.exit_code) + "\n");
    auto updated = update_binary(dir / "yt-dlp", step.channel);
    EXPECT_EQ(updated.has_value(), step.exit_code == 0);
    // "$*" joins the arguments with spaces and echo adds the line break.
    EXPECT_EQ(read_text_file(log), std::string(step.asked) + "\n");
  }
}

TEST_F(UpdateBinary, ReportsAProgramThatCannotStart) {
  // This file exists but is written without execute permission, so starting it fails with error
  // 13, while the missing one gives error 2.
  write_text_file(dir / "plain", "not a program");
  struct Case {
    std::filesystem::path path;
    const char* error;
  } cases[] = {
      {dir / "missing",
       "Could not check for yt-dlp updates: No such file or directory (os error 2)"},
      {dir / "plain", "Could not check for yt-dlp updates: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto updated = update_binary(c.path);
    ASSERT_FALSE(updated);
    // The system's reason is reported, not the general fallback line used when a program ran and
    // printed nothing.
    EXPECT_EQ(updated.error(), c.error);
  }
}

// Takes the last line that is not blank, trims it, then removes leading "ERROR: " prefixes. The
// order shows in two cases: "ERROR: " alone is trimmed to "ERROR:" and no longer matches the
// prefix, and "ERROR:  spaced" keeps its second space because nothing is trimmed afterwards. The
// prefix counts only at the start and in capitals, a lone carriage return does not end a line, and
// the wide space U+2003 is trimmed as well.
TEST(LastMeaningfulLine, ReducesErrorOutputToOneLine) {
  struct Case {
    std::string text;
    std::string line;
  } cases[] = {
      {"", "yt-dlp could not download this video"},
      {"\n \n\t\r\n", "yt-dlp could not download this video"},
      {"one", "one"},
      {"first\nsecond\n", "second"},
      {"first\nsecond\r\n", "second"},
      {"first\r\nsecond\r\n\r\n  \n", "second"},
      {"ERROR: Unsupported URL: x\n", "Unsupported URL: x"},
      {"ERROR: ERROR: twice\n", "twice"},
      {"ERROR: \n", "ERROR:"},
      {"ERROR:  spaced\n", " spaced"},
      {"WARNING: kept\n", "WARNING: kept"},
      {"xERROR: kept\n", "xERROR: kept"},
      {"error: kept\n", "error: kept"},
      {"ERROR: earlier\nlater line  \n\n", "later line"},
      {"  indented ERROR: inner  ", "indented ERROR: inner"},
      {"tail without break", "tail without break"},
      {"a\rb\n", "a\rb"},
      {"\xE2\x80\x83wide space\xE2\x80\x83\n", "wide space"},
  };
  for (const auto& c : cases) {
    // Prints control characters as escapes, so a failing case can be told from the others.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(last_meaningful_line(c.text), c.line);
  }
}

}  // namespace
}  // namespace pellora
