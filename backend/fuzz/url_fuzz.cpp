// SPDX-License-Identifier: GPL-3.0-or-later
// The URL parser on any bytes, with or without a base (the text before a NUL
// byte). A URL that parses serialises to ASCII that parses again to the same
// URL. The address given to yt-dlp is the parser's serialisation, whatever
// shortcut it takes, and holds no control character or space.
#include "core/url.hpp"
#include "fuzz_support.hpp"
#include "inspection/inspection.hpp"

using namespace pellora;

namespace {

bool same(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password &&
         a.host == b.host && a.port == b.port && a.path == b.path &&
         a.opaque_path == b.opaque_path && a.query == b.query && a.fragment == b.fragment;
}

void check_serialisation(const Url& url) {
  auto href = url.href();
  for (unsigned char c : href) fuzz::check(c < 0x80, "href is not ASCII: " + href);
  auto again = parse_url(href);
  if (!again) fuzz::fail("href does not parse again: " + href);
  fuzz::check(again->href() == href, "href changed on reparse: " + href + " -> " + again->href());
  fuzz::check(same(url, *again), "parts changed on reparse: " + href);
}

void check_address(std::string_view text) {
  const auto address = checked_url(text);
  const auto url = parse_url(text);
  const bool web = url && (url->scheme == "http" || url->scheme == "https");
  fuzz::check(address.has_value() == web, "the address check differs from the parser");
  if (!address) return;
  fuzz::check(*address == url->href(), "the address is not the parser's: " + *address);
  for (unsigned char c : *address)
    fuzz::check(c > ' ' && c < 0x7f, "the address holds a control character or space");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  auto split = text.find('\0');
  if (split == std::string_view::npos) {
    if (auto url = parse_url(text)) check_serialisation(*url);
    check_address(text);
    return 0;
  }
  auto base = parse_url(text.substr(0, split));
  if (!base) return 0;
  check_serialisation(*base);
  if (auto url = parse_url(text.substr(split + 1), &*base)) check_serialisation(*url);
  return 0;
}
