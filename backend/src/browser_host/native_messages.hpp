// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pellora {

// The browsers' native messaging frame: a 32-bit length in this machine's
// byte order, then that many bytes of UTF-8 JSON.
inline constexpr std::size_t kMaxMessage = 64 * 1024;

// The next message on `fd`; nothing when the stream ends between two
// messages. A length over kMaxMessage, or a stream that ends inside a
// frame, is an error text: what follows cannot be framed any more.
std::expected<std::optional<std::string>, std::string> read_message(int fd);

// Writes one frame; false when the reader has gone.
bool write_message(int fd, std::string_view json);

// The address a message asks Pellora to take: its string "url", checked as
// an address typed into the window is. The error is the user's text.
std::expected<std::string, std::string> requested_address(std::string_view message);

// {"ok":true}, or {"error":"<one line>"}.
std::string answer(const std::expected<void, std::string>& outcome);

}  // namespace pellora
