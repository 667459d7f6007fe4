// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a JavaScript runtime, providing Deno, and what yt-dlp is handed.
#include "tools/js_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/process.hpp"
#include "core/sha256.hpp"
#include "store/store.hpp"
#include "support/app_harness.hpp"
#include "support/counting_proxy.hpp"
#include "support/host.hpp"
#include "support/local_server.hpp"
#include "support/ui_queue.hpp"
#include "tools/deno.hpp"
#include "tools/tool_version.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::LocalServer;
using testing::PrivateHome;
using testing::read_text_file;
using testing::Route;
using testing::ScopedEnv;
using ::testing::StartsWith;
using testing::write_shell_script;

// The tests link to this binary, copy it and compare it byte for byte with what gets installed.
// They also expect version 2.9.6 by name, so changing the binary means changing those strings.
const fs::path kTestDeno = PELLORA_TEST_DENO;
const fs::path kTestDenoZip = PELLORA_TEST_DENO_ZIP;
// The x86_64 name forms both download paths and the entry in the checksum file. It matches the
// machine that `provide()` asks for by default.
const std::string kZip = "deno-x86_64-unknown-linux-gnu.zip";
const std::string kZipPath = "/denoland/deno/releases/latest/download/" + kZip;
const std::string kSumPath = kZipPath + ".sha256sum";

// The machine's own Node, found before a test narrows PATH.
const std::optional<fs::path> kSystemNode = find_program("node");

// Each runtime yt-dlp knows has a minimum that can be compared.
TEST(JsRuntimeVersions, EveryMinimumIsReadable) {
  // Going through the table itself means a runtime added later is checked without touching this
  // test.
  for (const auto& kind : kJsRuntimes) EXPECT_TRUE(version_numbers(kind.minimum)) << kind.name;
}

// A private data folder and a PATH holding only `bin`.
class JsRuntimeFolders : public ::testing::Test, protected PrivateHome {
 protected:
  // `bin` must be declared before `path`, whose initialiser reads it. PATH names the folder before
  // it exists; the constructor then creates it.
  fs::path bin = root / "bin";
  ScopedEnv path{"PATH", bin.string()};

  JsRuntimeFolders() {
    fs::create_directories(bin);
    fs::create_directories(data_dir);
  }
  // A link is enough where Deno only has to run. Tests that change its mode copy the file instead,
  // because fs::permissions follows links and would alter the shared binary.
  void managed_deno() { fs::create_symlink(kTestDeno, data_dir / "deno"); }
  void system_deno() { fs::create_symlink(kTestDeno, bin / "deno"); }
  // `value()` throws std::bad_optional_access when the machine has no Node.
  void system_node() { fs::create_symlink(kSystemNode.value(), bin / "node"); }
  // The script prints the same two lines whatever its arguments. It needs only the shell's
  // built-in echo, so it works with the narrowed PATH. The text goes inside single quotes and must
  // hold none itself.
  void fake(const std::string& name, const std::string& first_line, const fs::path& folder) {
    write_shell_script(folder / name, "echo '" + first_line + "'\necho second line\n");
  }
  // A stand-in yt-dlp that answers "--version" with `version` and appends
  // each other run's arguments to "runs", ending each run with "=".
  void yt_dlp(const std::string& version) {
    // PATH is set again inside the script because the tests narrow it and `dirname` must still be
    // found. printf repeats its format for each argument, so a run with "--" and a URL appends
    // three lines: "--", the URL and "=". The probe gets an empty JSON object and succeeds; any
    // other logged run exits with 1, which is what makes the downloads fail.
    write_shell_script(data_dir / "yt-dlp",
                       "PATH=/usr/bin:/bin\n"
                       "if [ \"$1\" = --version ]; then echo " +
                           version +
                           "; exit 0; fi\n"
                           "printf '%s\\n' \"$@\" = >> \"$(dirname \"$0\")/runs\"\n"
                           "if [ \"$1\" = --dump-single-json ]; then echo '{}'; exit 0; fi\n"
                           "echo 'ERROR: stand-in' >&2; exit 1\n");
  }
  // Splits the log back into one list per run. Each "=" closes the current list and opens the
  // next, so after the last run one surplus list remains and is dropped. A missing log therefore
  // gives no runs at all, and an unterminated last run is left out.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> all(1);
    std::ifstream in(data_dir / "runs");
    for (std::string line; std::getline(in, line);) {
      if (line == "=")
        all.emplace_back();
      else
        all.back().push_back(line);
    }
    all.pop_back();
    return all;
  }
};

// Both results of the search are checked: the runtime to use, and the one passed over for its age.
// They are independent, so one case can expect both, as with Node 22.1.0 usable beside Deno
// 2.2.12.
TEST_F(JsRuntimeFolders, FindsTheFirstUsableRuntimeInOrder) {
  ASSERT_TRUE(kSystemNode) << "the machine's Node is needed";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::optional<std::string> usable;  // "name version managed"
    // Compared as a prefix, so that the machine's Node can be expected as plain "node" without
    // fixing its exact version.
    std::optional<std::string> too_old;
  } cases[] = {
      {"the managed Deno before any other",
       [&] {
         // All three candidates are present and new enough, so only the order of preference can
         // decide the result.
         managed_deno();
         system_deno();
         fake("node", "v22.1.0", bin);
       },
       "deno 2.9.6 managed", std::nullopt},
      {"Deno on PATH", [&] { system_deno(); }, "deno 2.9.6 system", std::nullopt},
      {"the machine's Node 20 is too old", [&] { system_node(); }, std::nullopt, "node"},
      {"Node 22 when Deno is too old",
       [&] {
         fake("deno", "deno 2.2.12 (stable, release, x86_64-unknown-linux-gnu)", data_dir);
         fake("node", "v22.1.0", bin);
       },
       "node 22.1.0 system", "deno 2.2.12"},
      {"a managed Deno that is too old is passed over",
       [&] {
         fake("deno", "deno 2.0.0 (stable)", data_dir);
         system_deno();
       },
       "deno 2.9.6 system", "deno 2.0.0"},
      {"a program that prints no version counts as none",
       [&] { write_shell_script(bin / "deno", "exit 0\n"); }, std::nullopt, std::nullopt},
      {"nothing at all", [] {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so each starts by emptying both places a runtime can come from.
    // "deno.version" goes along with the managed Deno, so that nothing recorded about one case's
    // file reaches the next.
    fs::remove_all(bin);
    fs::create_directories(bin);
    fs::remove(data_dir / "deno");
    fs::remove(data_dir / "deno.version");
    c.make();
    auto search = find_js_runtime(data_dir);
    // Must be an ASSERT: the block below dereferences `search.usable` on the strength of
    // `c.usable` alone.
    ASSERT_EQ(search.usable.has_value(), c.usable.has_value());
    if (c.usable) {
      const auto& found = *search.usable;
      EXPECT_EQ(std::string(found.name) + " " + found.version + " " +
                    (found.managed ? "managed" : "system"),
                *c.usable);
      EXPECT_TRUE(found.path.is_absolute());
      // Most candidates are links, and the expected path is the link's own place in the folder,
      // not the target it resolves to.
      EXPECT_EQ(found.path, (found.managed ? data_dir : bin) / found.name);
    }
    ASSERT_EQ(search.too_old.has_value(), c.too_old.has_value());
    if (c.too_old) {
      EXPECT_THAT(std::string(search.too_old->name) + " " + search.too_old->version,
                  StartsWith(*c.too_old));
    }
  }
}

// Walks through the three states the screen can show: a usable runtime, one that is too old, and
// none.
TEST_F(JsRuntimeFolders, StatusNamesTheRuntimeForTheSettingsScreen) {
  managed_deno();
  // The whole JSON text is compared, so the order of the keys, both minimum versions and the
  // wording of the guide are all fixed here.
  EXPECT_EQ(to_json(js_runtime_status(find_js_runtime(data_dir))),
            R"({"usable":true,"name":"Deno","version":"2.9.6","managed":true,"installGuide":)"
            R"("yt-dlp needs Deno 2.3.0 or newer, or Node 22.0.0 or newer, to read YouTube's )"
            R"(pages. Pellora fetches Deno by itself once yt-dlp is ready; to use your own, )"
            R"(install one of them and check again."})");
  // Removes only the link; the shared binary stays. Node 20 is then the sole candidate: not
  // usable, yet still named with its version so the user can see what was found.
  fs::remove(data_dir / "deno");
  system_node();
  auto status = js_runtime_status(find_js_runtime(data_dir));
  EXPECT_FALSE(status.usable);
  EXPECT_EQ(status.name, "Node");
  EXPECT_THAT(status.version.value_or(""), StartsWith("20."));
  fs::remove(bin / "node");
  status = js_runtime_status(find_js_runtime(data_dir));
  EXPECT_FALSE(status.usable);
  EXPECT_EQ(status.name, std::nullopt);
  EXPECT_EQ(status.version, std::nullopt);
}

// The status command tells the page why the managed copy was passed over.
TEST_F(JsRuntimeFolders, TheStatusSaysWhyTheManagedCopyWasNotRun) {
  // A real copy, since the next line changes its mode. 0757 lets others write but not the group;
  // the replacement test further down uses 0775 for the opposite case.
  fs::copy_file(kTestDeno, data_dir / "deno");
  fs::permissions(data_dir / "deno", fs::perms(0757));
  system_deno();
  auto lines = testing::run_host({}, {R"({"id":1,"cmd":"get_js_runtime_status"})"}, root.path());
  // One event and one reply, with the event first. The refusal does not fail the command: the
  // reply falls back to the Deno on PATH, hence usable but not managed.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (Json{{"event", "tool-refused"},
                            {"payload",
                             {{"tool", "deno"},
                              {"text",
                               "Pellora did not run the Deno in its data folder: other users can "
                               "change it"}}}}));
  auto reply = testing::answer_for(lines, 1)["ok"];
  EXPECT_EQ(reply["usable"], true);
  EXPECT_EQ(reply["managed"], false);
}

TEST_F(JsRuntimeFolders, AVersionIsAskedOncePerFile) {
  // The script appends a line each time it is run, so three searches that ask once leave a single
  // "x". Overwriting the file instead would hide repeated runs.
  write_shell_script(bin / "node",
                     "echo x >> \"" + (root / "asked").string() + "\"\necho v22.4.0\n");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(find_js_runtime(data_dir).usable);
  EXPECT_EQ(read_text_file(root / "asked"), "x\n");
}

// The probe, a download start and its resume, through the commands.
class JsRuntimeArguments : public JsRuntimeFolders, protected CommandHarness {
 protected:
  void SetUp() override {
    // The settings are saved before the program starts, and the videos folder stays inside the
    // test's own root.
    ASSERT_TRUE(save_settings(data_dir, {false, (root / "videos").string(), false, "chrome"}));
    start_program();
  }

  // The arguments of the probe, the start and the resume, in that order.
  std::vector<std::vector<std::string>> probe_start_resume(const std::string& url) {
    auto preview = call("get_video_preview", {{"url", url}});
    EXPECT_TRUE(preview) << preview.error();
    auto started = call("start_download",
                        {{"url", url}, {"options", {{"quality", "best"}, {"format", "mp4"}}}});
    EXPECT_TRUE(started) << started.error();
    // A failed start is only an EXPECT, so execution gets here either way; the fallback text keeps
    // the parse valid and gives an empty id.
    const std::string id = Json::parse(started.value_or(R"({"id":""})"))["id"];
    // Waits until this download has reported exactly `count` failures in total. The events add up
    // over the start and the resume, which is why the second wait asks for 2.
    auto ended = [&](int count) {
      return ui.run_until([&] {
        int failed = 0;
        for (auto& item : events_for(id)) failed += item.status == DownloadStatus::failed;
        return failed == count;
      });
    };
    EXPECT_TRUE(ended(1));
    // Resumed only once the first failure has been seen, which keeps the log in the order probe,
    // start, resume.
    auto resumed = call("resume_download", {{"id", id}});
    EXPECT_TRUE(resumed) << resumed.error();
    EXPECT_TRUE(ended(2));
    // Lets the background work finish before the log is read.
    runtime.wait_idle();
    return runs();
  }
};

// One program instance serves all the cases while yt-dlp and the runtimes are swapped underneath
// it, so the arguments have to follow what is in the folders at the time of each call.
TEST_F(JsRuntimeArguments, EachCaseHandsYtDlpTheRightRuntime) {
  ASSERT_TRUE(kSystemNode);
  struct Case {
    const char* what;
    // The versions bracket the point where yt-dlp is handed a runtime: 2025.11.12 gets the option,
    // while 2025.10.22 gets nothing even though a usable Deno is there.
    const char* yt_dlp_version;
    std::function<void()> make;
    std::vector<std::string> expected;  // what stands before "--"
  } cases[] = {
      {"managed Deno",
       "2026.08.19",
       [&] { managed_deno(); },
       {"--js-runtimes", "deno:" + (data_dir / "deno").string()}},
      {"system Deno",
       "2026.08.19",
       [&] { system_deno(); },
       {"--js-runtimes", "deno:" + (bin / "deno").string()}},
      {"Node",
       "2025.11.12",
       [&] { fake("node", "v22.1.0", bin); },
       {"--js-runtimes", "node:" + (bin / "node").string()}},
      {"Node too old", "2026.08.19", [&] { system_node(); }, {}},
      {"none", "2026.08.19", [] {}, {}},
      {"old yt-dlp", "2025.10.22", [&] { managed_deno(); }, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bin);
    fs::create_directories(bin);
    fs::remove(data_dir / "deno");
    // `runs()` reads the whole log, so it must start empty for the count of three below to hold.
    fs::remove(data_dir / "runs");
    yt_dlp(c.yt_dlp_version);
    c.make();
    // A fresh URL per case keeps a preview or download from an earlier case out of this one.
    const std::string url = "https://example.com/watch?v=" + std::to_string(n++);
    auto runs = probe_start_resume(url);
    ASSERT_EQ(runs.size(), 3u);

    // The probe's arguments are compared in full and in order, with the runtime directly before
    // "--".
    std::vector<std::string> probe = {"--dump-single-json", "--skip-download", "--no-playlist",
                                      "--flat-playlist", "--no-warnings"};
    probe.insert(probe.end(), c.expected.begin(), c.expected.end());
    probe.insert(probe.end(), {"--", url});
    EXPECT_THAT(runs[0], ElementsAreArray(probe));
    // For the start and the resume only the end of the list is compared, plus a minimum length.
    // With Deno the tail has 4 entries, so at least 17 arguments are required; the length check
    // also keeps the iterator below from stepping before the beginning.
    for (std::size_t run = 1; run < 3; ++run) {
      const auto& args = runs[run];
      std::vector<std::string> tail(c.expected);
      tail.insert(tail.end(), {"--", url});
      ASSERT_GE(args.size(), tail.size() + 13);
      EXPECT_THAT(std::vector(args.end() - static_cast<long>(tail.size()), args.end()),
                  ElementsAreArray(tail))
          << "run " << run;
      // The tail shows where the option stands; the count shows that it is not given a second time
      // earlier, or at all when no runtime is expected.
      EXPECT_EQ(std::ranges::count(args, "--js-runtimes"), c.expected.empty() ? 0 : 1);
    }
  }
}

// Started before PATH is narrowed: the server needs Python and openssl.
struct ServerFirst {
  // `DenoRelease` must keep this struct as its first base, because bases are constructed in the
  // order listed and `JsRuntimeFolders` narrows PATH. Within the struct, the folder has to come
  // before the server that is placed in it.
  testing::TempDir server_dir;
  LocalServer server{server_dir / "server"};
};

// A release host on 127.0.0.1 that serves the real Deno zip.
class DenoRelease : protected ServerFirst, public JsRuntimeFolders {
 protected:
  void SetUp() override {
    zip = read_text_file(kTestDenoZip);
    // Stops on a missing or empty zip before its digest is published as the expected one.
    ASSERT_GT(zip.size(), 1000000u);
    publish(zip, sha256_hex(zip) + "  " + kZip + "\n");
    // Without a yt-dlp recent enough to take a runtime, nothing would be fetched.
    yt_dlp("2026.08.19");
  }
  // Sets both routes, so a test that wants one of them broken has to call this first and override
  // that route afterwards.
  void publish(const std::string& body, const std::string& sums) {
    server.set_route(kZipPath, Route().with_body_file(write_body(body)).in_pieces(1 << 20, 0));
    server.set_route(kSumPath, Route().with_body(sums));
  }
  // Every body gets its own numbered file, so a route set earlier keeps its content. The temporary
  // stream closes at the end of its statement, so the file is complete before its path is
  // returned.
  fs::path write_body(const std::string& body) {
    auto file = root / ("zip-" + std::to_string(bodies++));
    std::ofstream(file, std::ios::binary) << body;
    return file;
  }
  ReleaseSource release() const { return {server.origin(), server.ca_file().string()}; }
  // The machine name is fixed instead of taken from the host, so the request matches the published
  // x86_64 zip wherever the tests run.
  std::expected<JsRuntimeStatus, std::string> provide(std::string_view machine = "x86_64") {
    return provide_js_runtime(data_dir, release(), {}, machine);
  }

  std::string zip;
  int bodies = 0;
};

TEST_F(DenoRelease, FetchesVerifiesUnpacksAndInstallsTheRealDeno) {
  system_node();  // too old: Deno is fetched all the same
  auto status = provide();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->usable);
  EXPECT_EQ(status->name, "Deno");
  EXPECT_EQ(status->version, "2.9.6");
  EXPECT_TRUE(status->managed);

  const auto managed = data_dir / "deno";
  struct stat info {};
  ASSERT_EQ(::stat(managed.c_str(), &info), 0);
  // The mask covers the set-id and sticky bits too, so the installed file must have mode 0755 and
  // nothing more.
  EXPECT_EQ(info.st_mode & 07777, 0755);
  EXPECT_EQ(read_text_file(managed), read_text_file(kTestDeno));
  EXPECT_FALSE(fs::exists(data_dir / "deno.download"));
  auto run = run_captured(managed, {"--version"});
  ASSERT_TRUE(run && run->status.success());
  EXPECT_THAT(run->out, StartsWith("deno 2.9.6 ("));

  auto requests = server.requests();
  // The zip is requested first, then its checksum file, each exactly once.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kZipPath);
  EXPECT_EQ(requests[1].path, kSumPath);

  // Usable now: a second call fetches nothing.
  ASSERT_TRUE(provide());
  EXPECT_EQ(server.requests().size(), 2u);
}

// The proxy setting's address reaches the fetch: both files come through it,
// tunnelled to the release host, with the proxy's sign-in.
class ProxiedDenoRelease : public DenoRelease {
 protected:
  testing::CountingProxy proxy{server_dir / "proxy"};
};

TEST_F(ProxiedDenoRelease, TheFetchGoesThroughTheProxy) {
  system_node();
  // The qualified name is needed: inside its own initialiser, plain `release` would already mean
  // the new variable, not the member function.
  auto release = DenoRelease::release();
  release.proxy = proxy.address("user:secret");
  auto status = provide_js_runtime(data_dir, release, {}, "x86_64");
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->usable && status->managed);
  // CONNECT names only host and port, so the scheme is cut off the origin. Two tunnels are
  // expected, one for each file.
  const std::string tunnel = "CONNECT " + server.origin().substr(std::string("https://").size());
  EXPECT_EQ(proxy.count(tunnel), 2u);
  EXPECT_EQ(proxy.count("auth=Basic"), 2u);
  EXPECT_EQ(server.requests().size(), 2u);
}

// A managed Deno others may change is passed over, never run, and replaced by
// a fresh copy; the page hears why, then the fetch's progress.
TEST_F(DenoRelease, AManagedCopyOthersMayChangeIsReplacedNotRun) {
  const auto managed = data_dir / "deno";
  fs::copy_file(kTestDeno, managed);
  fs::permissions(managed, fs::perms(0775));
  auto search = find_js_runtime(data_dir);
  // A refused copy is neither usable nor too old; it is reported through `refused` alone.
  EXPECT_FALSE(search.usable);
  EXPECT_FALSE(search.too_old);
  const std::string why =
      "Pellora did not run the Deno in its data folder: other users can change it";
  EXPECT_EQ(search.refused, why);
  // No version was recorded for the refused copy, in keeping with it never having been run.
  EXPECT_FALSE(fs::exists(data_dir / "deno.version"));

  testing::RecordingEvents events;
  auto status = provide_js_runtime(data_dir, release(), {}, "x86_64", &events);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->usable && status->managed);
  struct stat info {};
  ASSERT_EQ(::stat(managed.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755);
  EXPECT_EQ(find_js_runtime(data_dir).refused, std::nullopt);

  auto seen = events.events();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().name, "tool-refused");
  EXPECT_EQ(Json::parse(seen.front().payload), (Json{{"tool", "deno"}, {"text", why}}));
  std::vector<int> percents;
  // Everything after the first event must be progress for Deno.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].name, "tool-progress");
    auto payload = Json::parse(seen[i].payload);
    EXPECT_EQ(payload["tool"], "deno");
    percents.push_back(payload["percent"]);
  }
  // Sorted with no equal neighbours means strictly rising: 10, 20, 20 would pass the first check
  // and fail the second.
  EXPECT_TRUE(std::ranges::is_sorted(percents) &&
              std::ranges::adjacent_find(percents) == percents.end())
      << Json(percents).dump();
  EXPECT_EQ(percents.back(), 100);
}

// The cases build on one another and their order matters: the second removes the Node that the
// first put in place, and the third removes yt-dlp. Having nothing to fetch counts as success,
// even when no runtime is usable.
TEST_F(DenoRelease, FetchesNothingWhenNotNeeded) {
  struct Case {
    const char* what;
    std::function<void()> make;
    bool usable;
  } cases[] = {
      {"a runtime is usable", [&] { fake("node", "v22.1.0", bin); }, true},
      {"yt-dlp is too old for one",
       [&] {
         fs::remove(bin / "node");
         yt_dlp("2025.10.22");
       },
       false},
      {"no yt-dlp copy", [&] { fs::remove(data_dir / "yt-dlp"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    auto status = provide();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->usable, c.usable);
    EXPECT_FALSE(fs::exists(data_dir / "deno"));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DenoRelease, RefusesWhatItCannotVerifyOrUnpack) {
  const std::string sum = sha256_hex(zip);
  // Builds a valid zip that has no deno in it. Its true digest is published, so verification
  // passes and the failure comes from unpacking. Python is called by its full path because PATH is
  // narrowed.
  auto other_zip = [&] {
    auto made = run_captured("/usr/bin/python3",
                             {"-c",
                              "import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('README', "
                              "'x')\n",
                              (root / "other.zip").string()});
    EXPECT_TRUE(made && made->status.success());
    return read_text_file(root / "other.zip");
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error_start;
    // The start tells which stage failed (download, read, verify or unpack), and this part tells
    // the cause.
    std::string error_part;
  } cases[] = {
      {"a wrong digest", [&] { publish(zip, std::string(64, 'a') + "  " + kZip + "\n"); },
       "Could not verify the Deno download: ",
       "the SHA-256 digest of " + kZip + " differs from the one in " + kZip + ".sha256sum"},
      {"a digest for another file",
       [&] { publish(zip, sum + "  deno-aarch64-unknown-linux-gnu.zip\n"); },
       "Could not verify the Deno download: ", kZip + ".sha256sum has no entry for " + kZip},
      {"no checksum file",
       [&] {
         // The call restores a good zip route; the line after it then replaces the empty checksum
         // file with a 404.
         publish(zip, "");
         server.set_route(kSumPath, Route().with_status(404));
       },
       "Could not verify the Deno download: ", "404"},
      {"a cut-off checksum file",
       [&] {
         // A SHA-256 digest takes 64 hex digits, so a cut after 20 bytes leaves not even the
         // digest whole.
         publish(zip, "");
         server.set_route(kSumPath,
                          Route().with_body(sum + "  " + kZip + "\n").cut_after_bytes(20));
       },
       "Could not verify the Deno download: ", kSumPath},
      {"a cut-off zip",
       [&] {
         // The published digest is the right one, yet the error must speak of reading the
         // download: the broken transfer is reported as such, not as a digest mismatch.
         publish(zip, sum + "  " + kZip + "\n");
         server.set_route(kZipPath,
                          Route().with_body_file(write_body(zip)).cut_after_bytes(1 << 20));
       },
       "Could not read the Deno download: ", kZipPath},
      {"no zip", [&] { server.set_route(kZipPath, Route().with_status(404)); },
       "Could not download Deno: ", "404"},
      {"a zip without deno",
       [&] {
         auto other = other_zip();
         publish(other, sha256_hex(other) + "  " + kZip + "\n");
       },
       "Could not unpack the Deno download: ", "the archive holds no file named deno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    auto status = provide();
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error(), StartsWith(c.error_start));
    EXPECT_THAT(status.error(), HasSubstr(c.error_part));
    // Each message must fit on one line. No Deno may be left behind either, or the next case would
    // find a runtime and fetch nothing.
    EXPECT_EQ(status.error().find('\n'), std::string::npos);
    EXPECT_FALSE(fs::exists(data_dir / "deno"));
  }
}

TEST_F(DenoRelease, AsksForThisMachinesBuildAndOneFetchAtATime) {
  const std::string arm =
      "/denoland/deno/releases/latest/download/deno-aarch64-unknown-linux-gnu.zip";
  // The same zip as for x86_64, under the other name, so the installed program still runs on the
  // machine that runs the tests.
  server.set_route(arm, Route().with_body_file(kTestDenoZip));
  server.set_route(arm + ".sha256sum",
                   Route().with_body(sha256_hex(zip) + "  deno-aarch64-unknown-linux-gnu.zip\n"));
  // An unknown machine is turned down before anything is requested.
  auto unknown = provide("riscv64");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Deno offers no build for this machine (riscv64)");
  EXPECT_TRUE(server.requests().empty());

  // The three slots exist before any thread starts, and each thread writes only its own. Leaving
  // the inner block joins the threads, so the results are complete when they are read.
  std::vector<std::expected<JsRuntimeStatus, std::string>> results(3);
  {
    std::vector<std::jthread> callers;
    for (auto& result : results) callers.emplace_back([&] { result = provide("aarch64"); });
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->managed);
  }
  // Three callers succeed on a single download of the zip.
  EXPECT_EQ(server.request_count(arm), 1u);
  EXPECT_EQ(server.request_count(kZipPath), 0u);
}

// The page's two commands through the headless host, whose release host is
// overridden exactly as for yt-dlp.
TEST_F(DenoRelease, CommandsThroughTheHost) {
  // The requests go through separate `run_host` calls on the same root, so the third can only
  // learn of the new Deno from what the second left on disk.
  auto host = [&](const std::string& request) {
    return testing::run_host(
        {"--release-host", server.origin(), "--ca-file", server.ca_file().string()}, {request},
        root.path());
  };
  // One at a time: the host answers background commands as they finish.
  auto lines = host(R"({"id":1,"cmd":"get_js_runtime_status"})");
  for (auto& line : host(R"({"id":2,"cmd":"provide_js_runtime"})")) lines.push_back(line);
  for (auto& line : host(R"({"id":3,"cmd":"get_js_runtime_status","args":{}})"))
    lines.push_back(line);
  // Builds the expected reply. The guide is left blank here and blanked in the actual reply after
  // a short check, as its full text is compared in another test.
  auto status = [](bool usable) {
    Json reply = {{"usable", usable},
                  {"name", nullptr},
                  {"version", nullptr},
                  {"managed", false},
                  {"installGuide", ""}};
    if (usable) {
      reply["name"] = "Deno";
      reply["version"] = "2.9.6";
      reply["managed"] = true;
    }
    return reply;
  };
  for (int id : {1, 2, 3}) {
    auto answer = testing::answer_for(lines, id);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    auto reply = answer["ok"];
    EXPECT_THAT(std::string(reply["installGuide"]), HasSubstr("Deno 2.3.0"));
    reply["installGuide"] = "";
    // Only the first request comes before the fetch, so it alone expects no runtime.
    EXPECT_EQ(reply, status(id != 1)) << id;
  }
  EXPECT_EQ(server.request_count(kZipPath), 1u);
}

}  // namespace
}  // namespace pellora
