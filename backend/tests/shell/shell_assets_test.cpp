// SPDX-License-Identifier: GPL-3.0-or-later
// Page files as the build embeds them and as requests find them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/files.hpp"
#include "shell/assets.hpp"

namespace pellora {

// The test page (backend/tests/shell/page), embedded by the build.
AssetTable test_page_assets();

namespace {

namespace fs = std::filesystem;

// Checks the page files built into the program: that the embedded table matches the folder on
// disk, that request paths find the right entry or fall back in a fixed order, that damaged data
// is reported, and that extensions give the right types. Most tests use the table of the small
// test page; decompress_asset turns an entry back into the file's bytes.
TEST(ShellAssets, TheBuildEmbedsEveryFileOfThePageFolderExactly) {
  const fs::path folder = PELLORA_TEST_PAGE_DIR;
  std::vector<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      on_disk.push_back("/" + fs::relative(entry.path(), folder).generic_string());
  // A directory is listed in no particular order. Sorting here means the comparison at the end
  // also requires the embedded table to be ordered by path.
  std::ranges::sort(on_disk);

  std::vector<std::string> embedded;
  for (const auto& asset : test_page_assets()) {
    SCOPED_TRACE(asset.path);
    embedded.emplace_back(asset.path);
    auto contents = decompress_asset(asset);
    ASSERT_TRUE(contents) << contents.error();
    // The leading "/" is cut off, because joining an absolute path to `folder` would drop the
    // folder.
    EXPECT_EQ(*contents, read_file(folder / std::string(asset.path).substr(1)));
    // Compression may make a tiny file a little larger, but by less than 16 bytes: a 10-byte file
    // may take up to 25.
    EXPECT_LT(asset.compressed.size(), asset.size + 16);
  }
  EXPECT_EQ(embedded, on_disk);
}

TEST(ShellAssets, RequestedPathsResolveWithFallbacks) {
  struct Case {
    const char* request;
    const char* served;
    std::vector<std::string> misses;  // "requested -> next"
  };
  // After the path itself come path.html, path/index.html and then the host document, each step
  // reported as a miss. Escapes are decoded first, so "%2E" finds "app.js"; a byte that is not
  // valid UTF-8 becomes U+FFFD, and a broken escape such as "%zz" stays as written.
  const Case cases[] = {
      {"", "/index.html", {}},
      {"/", "/index.html", {}},
      {"/index.html", "/index.html", {}},
      {"/about", "/about.html", {"about -> about.html"}},
      {"/about/", "/about.html", {"about -> about.html"}},
      {"/about.html/", "/about.html", {}},
      {"/sub", "/sub/index.html", {"sub -> sub.html", "sub -> sub/index.html"}},
      {"/sub/", "/sub/index.html", {"sub -> sub.html", "sub -> sub/index.html"}},
      // Emptiness is judged before the leading "/" goes.
      {"//", "/index.html", {" -> .html", " -> /index.html", " -> index.html"}},
      {"/assets/app%2Ejs", "/assets/app.js", {}},
      {"/caf%C3%A9.txt", "/café.txt", {}},
      {"/caf%c3%a9.txt", "/café.txt", {}},
      {"/caf%E9.txt",
       "/index.html",
       {"caf\uFFFD.txt -> caf\uFFFD.txt.html", "caf\uFFFD.txt -> caf\uFFFD.txt/index.html",
        "caf\uFFFD.txt -> index.html"}},
      {"/100%25",
       "/index.html",
       {"100% -> 100%.html", "100% -> 100%/index.html", "100% -> index.html"}},
      {"/bad%zz%4",
       "/index.html",
       {"bad%zz%4 -> bad%zz%4.html", "bad%zz%4 -> bad%zz%4/index.html", "bad%zz%4 -> index.html"}},
      {"/downloads/123",
       "/index.html",
       {"downloads/123 -> downloads/123.html", "downloads/123 -> downloads/123/index.html",
        "downloads/123 -> index.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    std::vector<std::string> misses;
    const Asset* asset = resolve_asset(
        test_page_assets(), c.request, [&](std::string_view requested, std::string_view next) {
          misses.push_back(std::string(requested) + " -> " + std::string(next));
        });
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, c.served);
    EXPECT_EQ(misses, c.misses);
  }
}

// Even the last fallback can be absent. The result is then null, and a final miss with an empty
// next name tells that nothing is left to try.
TEST(ShellAssets, WithoutAHostDocumentNothingIsServed) {
  const Asset only[] = {{"/about.html", "text/html", {}, 0}};
  std::vector<std::string> misses;
  EXPECT_EQ(resolve_asset(only, "/x",
                          [&](auto requested, auto next) {
                            misses.push_back(std::string(requested) + " -> " + std::string(next));
                          }),
            nullptr);
  EXPECT_EQ(misses, (std::vector<std::string>{"x -> x.html", "x -> x/index.html", "x -> index.html",
                                              "x -> "}));
}

TEST(ShellAssets, DamagedDataIsReported) {
  const std::uint8_t garbage[] = {0xff, 0x00, 0x13};
  EXPECT_EQ(decompress_asset({"/a.js", "text/javascript", garbage, 10}).error(),
            "The page file /a.js is damaged");
  // Data that decodes to another size than recorded is damaged too.
  auto real = *find_asset(test_page_assets(), "/about.html");
  // `real` is a copy of the table's entry, so changing its size does not disturb the other tests.
  real.size += 1;
  EXPECT_FALSE(decompress_asset(real));
}

TEST(ShellAssets, TypesFollowTheExtension) {
  // Only the last extension counts, so "a.html.gz" is not taken for HTML, and an unknown or absent
  // one gives the general binary type.
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html"},
      {"assets/index-eFpSYC-G.js", "text/javascript"},
      {"a.css", "text/css"},
      {"vite.svg", "image/svg+xml"},
      {"f.woff2", "font/woff2"},
      {"x.json", "application/json"},
      {"noextension", "application/octet-stream"},
      {"a.html.gz", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(mime_type_for(name), type) << name;
}

}  // namespace
}  // namespace pellora
