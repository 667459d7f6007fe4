// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pellora {

class DownloadList;

// The page and the desktop's notifications name files by path; Pellora opens
// or shows only files that a record of the history holds. Answers the
// record's own path for `requested` when the two are the same path written
// alike (`a//b`, `a/./b` and `a/x/../b` are `a/b`), else the one-line error.
// What is then opened is the record's path, never the requested text.
std::expected<std::string, std::string> recorded_file(DownloadList& history,
                                                      std::string_view requested);

}  // namespace pellora
