// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace pellora {

// One page file carried inside the program, Brotli-compressed.
struct Asset {
  std::string_view path;  // with a leading "/"
  std::string_view mime_type;
  std::span<const std::uint8_t> compressed;
  std::size_t size;  // decompressed
};

using AssetTable = std::span<const Asset>;

// The page build (or the placeholder page) embedded at build time.
AssetTable embedded_assets();

const Asset* find_asset(AssetTable table, std::string_view path);

// Maps a requested URL path to a stored file: one trailing "/" dropped,
// percent-decoded (invalid UTF-8 replaced), empty meaning "index.html", then
// the path itself, path + ".html", path + "/index.html" and finally
// "index.html". Each miss is reported to `log_miss` with the next try.
// Nothing at all (not even "index.html") gives nullptr.
using MissLog = std::function<void(std::string_view requested, std::string_view next)>;
const Asset* resolve_asset(AssetTable table, std::string_view request_path,
                           const MissLog& log_miss = {});

std::string percent_decode(std::string_view text);

std::expected<std::string, std::string> decompress_asset(const Asset& asset);

// Content type by file name extension, as the web view needs it (module
// scripts are refused without a JavaScript type).
std::string_view mime_type_for(std::string_view file_name);

}  // namespace pellora
