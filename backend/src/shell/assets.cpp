// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "core/utf8.hpp"

namespace pellora {

// Finds, unpacks and types page files held in a table in memory. resolve_asset turns a request
// path into up to four candidate names, using percent_decode, and looks each up with find_asset, a
// linear search for the exact path. The entry found points into the table and stays compressed
// until decompress_asset is called on it.
const Asset* find_asset(AssetTable table, std::string_view path) {
  for (const auto& asset : table)
    if (asset.path == path) return &asset;
  return nullptr;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decodes into raw bytes first and repairs UTF-8 only at the end, since one character can span
// several escapes: "%C3%A9" gives two bytes that form one letter. A "%" without two hex digits
// after it stays as it is.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return decode_utf8_lossy(bytes);
}

const Asset* resolve_asset(AssetTable table, std::string_view request_path,
                           const MissLog& log_miss) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }

  // For "/docs/" the lookups are "/docs", "/docs.html", "/docs/index.html" and "/index.html", so
  // an unknown path ends at the index page.
  const std::array<std::string, 4> tries = {path, path + ".html", path + "/index.html",
                                            "index.html"};
  for (std::size_t i = 0; i < tries.size(); ++i) {
    if (const Asset* asset = find_asset(table, "/" + tries[i])) return asset;
    if (log_miss) log_miss(path, i + 1 < tries.size() ? std::string_view(tries[i + 1]) : "");
  }
  return nullptr;
}

std::expected<std::string, std::string> decompress_asset(const Asset& asset) {
  // The buffer has exactly the recorded size, so data that unpacks to more fails to decode and
  // data that unpacks to less fails the length check.
  std::string out(asset.size, '\0');
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
    return std::unexpected("The page file " + std::string(asset.path) + " is damaged");
  return out;
}

std::string_view mime_type_for(std::string_view file_name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},         {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},    {".gif", "image/gif"},
      {".webp", "image/webp"},      {".ico", "image/x-icon"},   {".json", "application/json"},
      {".map", "application/json"}, {".woff", "font/woff"},     {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},         {".txt", "text/plain"},     {".wasm", "application/wasm"},
  };
  for (const auto& [extension, type] : kTypes)
    if (file_name.ends_with(extension)) return type;
  return "application/octet-stream";
}

}  // namespace pellora
