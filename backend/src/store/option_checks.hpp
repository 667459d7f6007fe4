// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// "" or scheme://[user[:password]@]host:port with one of the schemes yt-dlp
// and libcurl both take (http, https, socks4, socks4a, socks5, socks5h).
std::expected<void, std::string> validate_proxy(std::string_view proxy);

// The extra yt-dlp options as words, or the line that says why they are
// refused: text a shell could not split, or an option Pellora gives yt-dlp
// itself or relies on (where files go and their names, what is printed,
// progress, configuration and batch files, --exec, updates).
std::expected<std::vector<std::string>, std::string> extra_yt_dlp_arguments(std::string_view text);

}  // namespace pellora
