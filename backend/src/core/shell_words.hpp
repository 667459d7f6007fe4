// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// The words of a command line as a POSIX shell splits them and GLib's
// g_shell_parse_argv returns them: blanks between words, '…' taken as it is,
// "…" with \ before " \ $ ` and a line break kept, \ outside quotes, a # that
// begins a word starting a comment to the end of its line. Nothing is
// expanded and nothing runs. None when a quote is left open or a \ ends the
// text; an empty list for blank text.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text);

}  // namespace pellora
