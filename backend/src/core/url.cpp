// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

#include "core/utf8.hpp"

namespace pellora {
namespace {

// Parses URL text into a Url by the state machine of the WHATWG URL Standard and writes it back as
// text. parse_url() cleans the input with prepare(), then walks its code points; each state fills
// a buffer or a field of the Url, and hosts pass through parse_host(), which picks IPv6, IPv4, a
// domain or an opaque host. Fields are stored already encoded, so href() only joins them. Failure
// at any step is an empty optional. This sentinel lies above the last Unicode code point, so no
// decoded character can equal it.
constexpr char32_t end_of_input = 0xFFFFFFFF;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Folds ASCII letters only; other characters are left to the IDNA mapping.
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
// The caller must have checked is_hex() first; 'f' and 'F' both give 15.
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(lower(c) - 'a') + 10;
}

// Invalid input bytes read as U+FFFD, as in a browser.
std::u32string decode_utf8(std::string_view bytes) {
  const std::string valid = decode_utf8_lossy(bytes);
  std::u32string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    // The length is read from the lead byte without further checks, which relies on the lossy
    // decoding having left valid UTF-8.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (valid[i + k] & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

// Each range adds one byte with six more payload bits: U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// Each part of a URL has its own set, because a character that delimits one part is plain data in
// another.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_set(char32_t c, EncodeSet set) {
  // Controls, DEL and everything beyond ASCII belong to every set. '%' belongs to none, so escapes
  // already in the input are not encoded twice.
  if (c < 0x20 || c > 0x7E) return true;
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return query;
    case EncodeSet::special_query:
      return query || c == '\'';
    case EncodeSet::path:
      return path;
    case EncodeSet::userinfo:
      return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// Out is a std::string for finished fields, or the u32string buffer in which parse_url() gathers a
// path segment. A character outside ASCII gives one escape per UTF-8 byte, so U+00E9 becomes
// "%C3%A9".
template <typename Out>
void percent_encode(Out& out, char32_t c, EncodeSet set) {
  static constexpr char digits[] = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char byte : bytes) {
    out.push_back('%');
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0xF]);
  }
}

std::string percent_encode(std::u32string_view text, EncodeSet set) {
  std::string out;
  for (char32_t c : text) percent_encode(out, c, set);
  return out;
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // An escape needs two hex digits after the '%'. Malformed ones such as "%4" or "%zz" are
    // copied as they stand.
    if (bytes[i] == '%' && i + 2 < bytes.size() &&
        is_hex(static_cast<unsigned char>(bytes[i + 1])) &&
        is_hex(static_cast<unsigned char>(bytes[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(bytes[i + 2]))));
      i += 2;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// "file" has no default port, and an empty result compares unequal to any port number.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_forbidden_host(char32_t c) {
  // The length is given because the first character is a null, at which a plain literal would end.
  static constexpr std::u32string_view forbidden{U"\0\t\n\r #/:<>?@[\\]^|", 17};
  return forbidden.find(c) != std::u32string_view::npos;
}

// A '%' seen here is one that decoding left behind: "a%2541" decodes once to "a%41" and is
// refused.
bool is_forbidden_domain(char32_t c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// --- IPv6 -------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// Fills the pieces from the left, noting in compress where "::" stood, and moves the pieces after
// it to the right end at the close.
std::optional<Ipv6> parse_ipv6(std::u32string_view input) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end yields the sentinel, so looking ahead needs no bounds checks.
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : end_of_input; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" takes up a piece of its own, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (at(p) != end_of_input) {
    if (piece == 8) return std::nullopt;
    // The colon after a piece is consumed with that piece, so one found here is the second of a
    // "::". Only one is allowed, or the number of zeros would be ambiguous.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex are the first decimal number of an embedded IPv4 address, so
      // they are read again.
      p -= length;
      // The IPv4 tail fills two pieces, so at most six may stand before it.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != end_of_input) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const unsigned number = at(p) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // Refuses leading zeros: "0" is a valid number here, "01" is not.
            return std::nullopt;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 192 and 168 give 192 * 256 + 168 = 0xC0A8. The piece index
        // moves on after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", has no piece after it. "1::" passes, because
      // another colon follows.
      if (at(p) == end_of_input) return std::nullopt;
    } else if (at(p) != end_of_input) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // For "1::2" the pieces are 1, 0, 2 with compress at 2 and piece at 3. One swap exchanges
    // index 2 with index 7, giving 1, six zeros and 2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 keeps a lone zero piece written out, and the strict comparison below lets the
  // first of equally long runs win.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // Past the start, the piece before has already written one colon, so a single one completes
      // the "::". Pieces 1, six zeros and 2 give "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    // Builds the digits from the low end and stops after the highest non-zero one, so there are no
    // leading zeros and zero itself still gives "0".
    for (unsigned v = address[i];; v >>= 4) {
      piece.insert(piece.begin(), digits[v & 0xF]);
      if (v < 16) break;
    }
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// --- IPv4 -------------------------------------------------------------------

std::vector<std::string_view> split_dots(std::string_view text) {
  // The result has at least one part: an empty text gives one empty part, and "a." gives "a" and
  // an empty one. The parts are views into the caller's text.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Values saturate just above 2^32, which is enough to reject any part.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  // An empty part, as in "1..2", is no number.
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    // A bare "0x" leaves no digits behind and so reads as 0.
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16 && is_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // The cap also keeps the 64-bit value from overflowing, however many digits follow.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
  }
  return value;
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." is still an address.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
    return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// --- Domains ----------------------------------------------------------------

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

const UIDNA* uts46() {
  // Opened on first use and shared by later calls; C++ makes this initialisation safe between
  // threads. A failed opening is kept as null too.
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaCloser> made(
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return idna.get();
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Plain ASCII without punycode labels only needs lower-casing.
  const auto has_ace_label = [&] {
    // Labels starting with "xn--" in either case go through ICU, which checks that their punycode
    // is valid; OR with 0x20 folds the letter case.
    for (auto label : split_dots(domain))
      if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
          label[2] == '-' && label[3] == '-')
        return true;
    return false;
  };
  if (std::all_of(domain.begin(), domain.end(), [](char c) { return (c & 0x80) == 0; }) &&
      !has_ace_label()) {
    std::string out = domain;
    for (char& c : out) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return out;
  }

  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  // Hyphen placement and DNS lengths are not checked for URLs.
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // A first guess at the room needed. On overflow ICU reports the exact length, so the second
  // attempt has enough.
  std::string out(std::max<std::size_t>(domain.size() * 4, 64), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    // An empty result is refused as well: a name made up of ignorable characters can map to
    // nothing.
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length == 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // The brackets must enclose the whole host; the IPv6 parser gets the text between them.
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  // Hosts of non-special schemes are neither decoded nor lower-cased, and their numbers are not
  // read as IPv4.
  if (is_opaque) {
    if (std::any_of(input.begin(), input.end(), is_forbidden_host)) return std::nullopt;
    return percent_encode(input, EncodeSet::c0_control);
  }
  // Escapes are undone first, and decoded bytes that are not valid UTF-8 turn into U+FFFD.
  const auto domain = encode_utf8(decode_utf8(percent_decode(encode_utf8(input))));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // Checked on the final name, since decoding and mapping can both bring in delimiters: "a%2Fb"
  // has become "a/b" by now and is refused.
  if (std::any_of(ascii->begin(), ascii->end(),
                  [](char c) { return is_forbidden_domain(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// --- Paths ------------------------------------------------------------------

bool is_drive_letter(std::u32string_view s, bool normalized) {
  // "C|" is an older spelling of "C:", accepted only where a normalized letter is not asked for.
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// The letter must make up a whole segment: "C:/x" and "C:" qualify, "C:x" does not.
bool starts_with_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2), false)) return false;
  if (s.size() == 2) return true;
  const char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_case(std::u32string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != static_cast<unsigned char>(b[i])) return false;
  return true;
}

// Encoded dots count as dots, because the path buffer keeps "%2e" as it was written.
bool is_single_dot(std::u32string_view s) { return s == U"." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::u32string_view s) {
  return s == U".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

void shorten_path(Url& url) {
  // The drive letter acts as the root of a file path, so ".." cannot climb above "C:".
  if (url.scheme == "file" && url.path.size() == 1 && is_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// --- The state machine ------------------------------------------------------

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

std::u32string prepare(std::string_view text) {
  auto input = decode_utf8(text);
  const auto is_c0_or_space = [](char32_t c) { return c <= 0x20; };
  const auto first = std::find_if_not(input.begin(), input.end(), is_c0_or_space);
  // base() turns the reverse position into the forward one just past the last character kept.
  const auto last = std::find_if_not(input.rbegin(), input.rend(), is_c0_or_space).base();
  std::u32string out;
  // In a text of nothing but blanks, first is at the end and last at the beginning, so the copy
  // has to be skipped.
  if (first < last) {
    std::copy_if(first, last, std::back_inserter(out),
                 [](char32_t c) { return c != '\t' && c != '\n' && c != '\r'; });
  }
  return out;
}

void copy_authority(Url& url, const Url& base) {
  url.username = base.username;
  url.password = base.password;
  url.host = base.host;
  url.port = base.port;
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  // Each segment brings its own slash: "a" and an empty segment give "/a/", and a path without
  // segments gives nothing.
  for (const auto& segment : path) out += '/' + segment;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ':';
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ':' + password;
      out += '@';
    }
    out += *host;
    if (port) out += ':' + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  // A query that is present but empty still writes its "?", so "a?" and "a" stay distinct.
  if (query) out += '?' + *query;
  if (fragment) out += '#' + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view text, const Url* base) {
  const std::u32string input = prepare(text);
  const std::u32string_view view = input;
  Url url;
  State state = State::scheme_start;
  std::u32string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool special = false;
  // The scheme is set through here so that special stays in step with it; later states rely on
  // that flag for backslashes, hosts and encoding.
  const auto set_scheme = [&](std::string scheme) {
    url.scheme = std::move(scheme);
    special = url.is_special();
  };
  // Several states hand '?' and '#' on to the query and the fragment.
  const auto open_query_or_fragment = [&](char32_t c) {
    // Returns true when the character was such a delimiter and is used up. The field is set to an
    // empty string at once, which records the delimiter even if nothing follows.
    if (c == '?') {
      url.query = "";
      state = State::query;
    } else if (c == '#') {
      url.fragment = "";
      state = State::fragment;
    } else {
      return false;
    }
    return true;
  };

  // The pointer may step back before the start, so it is signed.
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  // Each pass handles one code point, and the end counts as one more, so states can finish their
  // work there. A state that does --p hands the same code point, or the end, to the next state.
  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = p >= 0 && p < size ? input[static_cast<std::size_t>(p)] : end_of_input;
    const auto remaining = [&] {
      return p + 1 < size ? view.substr(static_cast<std::size_t>(p + 1)) : std::u32string_view{};
    };
    const bool is_backslash_in_special = special && c == '\\';

    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          set_scheme(encode_utf8(buffer));
          buffer.clear();
          if (url.scheme == "file") {
            state = State::file;
          } else if (special && base != nullptr && base->scheme == url.scheme) {
            state = State::special_relative_or_authority;
          } else if (special) {
            state = State::special_authority_slashes;
          } else if (remaining().starts_with(U'/')) {
            state = State::path_or_authority;
            // Steps over the slash that was only peeked at.
            ++p;
          } else {
            url.opaque_path = "";
            state = State::opaque_path;
          }
        } else {
          // No colon ended the would-be scheme, as in "a/b", so the text is read again from its
          // start as a relative reference; the loop raises -1 to 0.
          buffer.clear();
          state = State::no_scheme;
          p = -1;
        }
        break;

      case State::no_scheme:
        // A relative text needs a base, and an opaque base such as "mailto:x" has no path to
        // resolve against, so it takes only a fragment.
        if (base == nullptr || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path) {
          set_scheme(base->scheme);
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = "";
          state = State::fragment;
        } else {
          state = base->scheme == "file" ? State::file : State::relative;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining().starts_with(U'/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        set_scheme(base->scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::relative_slash;
        } else {
          // Starts as the base without its fragment, which is also the result for an empty text.
          // "?y" replaces the query alone; "x" against "/a/b?q" drops the query and the last
          // segment, giving "/a/x".
          copy_authority(url, *base);
          url.path = base->path;
          url.query = base->query;
          if (!open_query_or_fragment(c) && c != end_of_input) {
            url.query.reset();
            shorten_path(url);
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        // Two slashes replace the authority and keep only the base's scheme; a single one keeps
        // the authority and starts the path afresh.
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          copy_authority(url, *base);
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with(U'/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // An earlier '@' turns out to belong to the credentials: in "a@b@h" the second one adds
          // "%40b", making the user name "a%40b".
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t code_point : buffer) {
            // The first colon separates name and password; later ones are part of the password and
            // get encoded.
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, code_point,
                           EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == end_of_input || c == '/' || c == '?' || c == '#' ||
                   is_backslash_in_special) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer, !special);
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::port;
        } else if (c == end_of_input || c == '/' || c == '?' || c == '#' ||
                   is_backslash_in_special) {
          // Stepping back lets the path state see the delimiter that ended the host.
          --p;
          if (special && buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer, !special);
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::port:
        if (is_digit(c)) {
          buffer.push_back(c);
        } else if (c == end_of_input || c == '/' || c == '?' || c == '#' ||
                   is_backslash_in_special) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t digit : buffer) {
              port = port * 10 + (digit - '0');
              // Tested after each digit, so a long run of digits cannot overflow the sum.
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::file:
        set_scheme("file");
        // Set even when no host is written, so href() puts "//" after "file:".
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (!open_query_or_fragment(c) && c != end_of_input) {
            url.query.reset();
            // A drive letter starts from its own root: "C|/x" against a file base drops the base
            // path, while "x" replaces its last segment.
            if (!starts_with_drive_letter(view.substr(static_cast<std::size_t>(p)))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            const auto rest =
                p < size ? view.substr(static_cast<std::size_t>(p)) : std::u32string_view{};
            if (!starts_with_drive_letter(rest) && !base->path.empty() &&
                is_drive_letter(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == end_of_input || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_drive_letter(buffer, false)) {
            // The drive letter stays in the buffer and becomes the first segment.
            state = State::path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // A file on "localhost" is stored like one without a host, so both spellings give the
            // same URL.
            if (*host == "localhost") host = "";
            url.host = std::move(host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::path_start:
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (!open_query_or_fragment(c) && c != end_of_input) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path:
        if (c == end_of_input || c == '/' || is_backslash_in_special || c == '?' || c == '#') {
          const bool slash = c == '/' || is_backslash_in_special;
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // Dots at the very end leave an empty segment, which keeps the closing slash:
            // "/a/b/.." gives "/a/". When a slash follows, the next segment provides it.
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            // Stores the drive letter with a colon, the spelling that shorten_path() recognises.
            // This applies to the first segment of a file path alone.
            if (url.scheme == "file" && url.path.empty() && is_drive_letter(buffer, false))
              buffer[1] = ':';
            url.path.push_back(encode_utf8(buffer));
          }
          buffer.clear();
          // Changes state for '?' and '#'; after a slash or at the end the state stays as it is.
          open_query_or_fragment(c);
        } else {
          // Encoded while being gathered, so the buffer is plain ASCII when the dot tests look at
          // it.
          percent_encode(buffer, c, EncodeSet::path);
        }
        break;

      case State::opaque_path:
        if (!open_query_or_fragment(c) && c != end_of_input) {
          // Only controls and characters beyond ASCII are encoded here, so inner spaces stay as
          // they are.
          percent_encode(*url.opaque_path, c, EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != end_of_input) {
          // Special schemes encode the apostrophe as well; a further '?' is ordinary query text.
          percent_encode(*url.query, c, special ? EncodeSet::special_query : EncodeSet::query);
        }
        break;

      case State::fragment:
        if (c != end_of_input) percent_encode(*url.fragment, c, EncodeSet::fragment);
        break;
    }
    // Tested after the state has moved p: one that stepped back at the end gets another pass, so
    // its successor sees the end too.
    if (p >= size) break;
  }
  return url;
}

}  // namespace pellora
