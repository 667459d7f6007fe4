// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/secrets.hpp"

#include <algorithm>
#include <vector>

#include "core/url.hpp"

namespace pellora {
namespace {

// Blanks out a proxy's password in a text before it is shown. The address is parsed, the password
// is gathered in up to three spellings (serialised, decoded, as typed), and each spelling is
// searched for in the text, longest first.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A % not followed by two hex digits is copied as it stands: "%41" gives "A", while "%4" at
    // the end stays "%4".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  constexpr std::string_view kHidden = "<hidden>";
  // The search goes on behind the inserted marker, so a password such as "hid", found in the
  // marker itself, can't loop forever.
  for (auto at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kHidden.size()))
    text.replace(at, secret.size(), kHidden);
}

}  // namespace

std::string without_proxy_password(std::string text, std::string_view proxy) {
  const auto url = parse_url(proxy);
  if (!url || url->password.empty()) return text;
  // As written between the first ":" after the scheme's "//" and the last "@".
  std::vector<std::string> forms = {url->password, percent_decoded(url->password)};
  // The parser may have encoded what was typed: "p@s%41" is held as "p%40s%41" and decodes to
  // "p@sA", so the typed spelling is cut from the address itself.
  if (const auto start = proxy.find("://"); start != std::string_view::npos) {
    auto authority = proxy.substr(start + 3);
    authority = authority.substr(0, authority.rfind('@'));
    if (const auto colon = authority.find(':'); colon != std::string_view::npos)
      forms.emplace_back(authority.substr(colon + 1));
  }
  // The longest first, so a shorter form never leaves part of a longer one.
  std::ranges::sort(forms, [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& form : forms) replace_all(text, form);
  return text;
}

}  // namespace pellora
