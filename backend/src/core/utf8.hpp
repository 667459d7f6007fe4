// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace pellora {

// Valid UTF-8 passes through; each maximal invalid subsequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing Unicode white space (ASCII and the common
// Unicode spaces), as yt-dlp's output trimming expects.
std::string_view trim(std::string_view text);

}  // namespace pellora
