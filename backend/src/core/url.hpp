// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// A URL as the WHATWG URL Standard's basic parser leaves it. Every text is
// already in its serialised (percent-encoded, ASCII for special hosts) form.
struct Url {
  std::string scheme;  // lower case, without the ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;         // serialised; IPv6 hosts keep their brackets
  std::optional<std::uint16_t> port;       // none when absent or the scheme's default
  std::vector<std::string> path;           // segments, unless the path is opaque
  std::optional<std::string> opaque_path;  // e.g. "x" in "mailto:x"
  std::optional<std::string> query;        // without the '?'
  std::optional<std::string> fragment;     // without the '#'

  bool is_special() const;
  std::string pathname() const;
  std::string href() const;
};

// Runs the basic URL parser on UTF-8 text (invalid bytes read as U+FFFD).
// Without a base only absolute URLs parse.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace pellora
