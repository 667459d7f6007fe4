// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

inline constexpr std::size_t kMostListLines = 10000;

struct AddressList {
  std::vector<std::string> addresses;  // as written, without the blanks around them
  std::size_t skipped = 0;             // lines that hold no http or https address
};

// One address per line; blank lines and lines that begin with "#" are passed
// over, any other line that is not one address the page would take (an http
// or https address, nothing else on the line) counts as skipped. A text of more than kMostListLines
// lines is refused.
std::expected<AddressList, std::string> read_address_list(std::string_view text);
std::expected<AddressList, std::string> read_address_file(const std::filesystem::path& path);

}  // namespace pellora
