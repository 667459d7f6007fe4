// SPDX-License-Identifier: GPL-3.0-or-later
// Requested page paths through the scheme handler's file rules, over a table
// of page files: the answer is always one of the four tries of the decoded
// path (the first that exists), never nothing while "index.html" exists, and
// every miss is logged with the next try.
#include <array>
#include <vector>

#include "core/utf8.hpp"
#include "fuzz_support.hpp"
#include "shell/assets.hpp"

using namespace pellora;

namespace {

constexpr std::array<std::string_view, 9> kPaths = {"/index.html",
                                                    "/assets/index-3f2a.js",
                                                    "/assets/index-9c1b.css",
                                                    "/fonts/inter.woff2",
                                                    "/about.html",
                                                    "/guide/index.html",
                                                    "/ü b.html",
                                                    "/%41.txt",
                                                    "/deep/er/file.svg"};

std::vector<Asset> make_table(bool with_index) {
  std::vector<Asset> table;
  for (auto path : kPaths)
    if (with_index || path != "/index.html") table.push_back({path, "text/plain", {}, 0});
  return table;
}

// Every byte percent-encoded: the stored path must come back.
void check_encoded_paths(AssetTable table) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const auto& asset : table) {
    std::string encoded = "/";
    for (unsigned char c : asset.path.substr(1)) {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
    fuzz::check(resolve_asset(table, encoded) == &asset, "encoded path not served: " + encoded);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto full = make_table(true);
  static const auto partial = make_table(false);
  static const bool checked = (check_encoded_paths(full), true);
  (void)checked;

  auto request = fuzz::as_text(data, size);
  auto decoded = percent_decode(request);
  fuzz::check(is_valid_utf8(decoded), "decoded path is not UTF-8");

  for (const auto* table : {&full, &partial}) {
    std::vector<std::string> misses;
    const Asset* asset =
        resolve_asset(*table, request,
                      [&](std::string_view, std::string_view next) { misses.emplace_back(next); });
    if (table == &full) fuzz::check(asset != nullptr, "nothing served while index.html exists");
    if (asset == nullptr) {
      fuzz::check(misses.size() == 4 && misses.back().empty(), "a miss without its log line");
      continue;
    }
    fuzz::check(asset >= table->data() && asset < table->data() + table->size(),
                "answer is not a page file");
    // The tries before the answer missed; the log names each next try.
    fuzz::check(misses.size() < 4, "more misses than tries");
    if (!misses.empty())
      fuzz::check("/" + misses.back() == asset->path,
                  "the last miss does not name the try that was served");
    if (misses.size() == 3) fuzz::check(asset->path == "/index.html", "fallback is not index.html");
  }
  return 0;
}
