// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/address_list.hpp"

#include <sys/stat.h>

#include "core/files.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "inspection/inspection.hpp"

namespace pellora {
namespace {

// Room for every line of the longest list at the length of a long address,
// so that a huge file is refused before it is read.
constexpr std::uintmax_t kMostListBytes = kMostListLines * 8192;

std::string too_long() {
  // Translators: the number is the most lines a list of addresses may have.
  return tr("A list may hold at most 10,000 lines");
}

}  // namespace

std::expected<AddressList, std::string> read_address_list(std::string_view text) {
  AddressList list;
  std::size_t lines = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (++lines > kMostListLines) return std::unexpected(too_long());
    line = trim(line);
    if (line.empty() || line.starts_with('#')) continue;
    // The page reads several addresses apart at white space: one holds none.
    const bool one_word = line.find_first_of(" \t\r\v\f") == std::string_view::npos;
    if (one_word && is_valid_utf8(line) && validate_url(line))
      list.addresses.emplace_back(line);
    else
      ++list.skipped;
  }
  return list;
}

std::expected<AddressList, std::string> read_address_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uintmax_t>(info.st_size) > kMostListBytes)
    return std::unexpected(too_long());
  auto text = read_file(path);
  if (!text) return std::unexpected(tr("Could not read the list of addresses"));
  return read_address_list(*text);
}

}  // namespace pellora
