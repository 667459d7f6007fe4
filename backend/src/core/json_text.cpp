// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json_text.hpp"

#include <optional>

#include "core/utf8.hpp"

namespace pellora {
namespace {

std::optional<unsigned> escape_value(std::string_view text, std::size_t at) {
  // `at` indexes the backslash of a "\uXXXX" escape candidate.
  if (at + 6 > text.size() || text[at + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high(std::optional<unsigned> v) { return v && *v >= 0xD800 && *v <= 0xDBFF; }
bool is_low(std::optional<unsigned> v) { return v && *v >= 0xDC00 && *v <= 0xDFFF; }

// Rewrites each unpaired surrogate escape as "\uFFFD". The replacement has the
// same length, so positions in a later error description stay true.
std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::string mended(text);
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const auto value = escape_value(text, i);
    if (is_high(value) && is_low(escape_value(text, i + 6))) {
      i += 11;
    } else if (is_high(value) || is_low(value)) {
      mended.replace(i, 6, "\\uFFFD");
      changed = true;
      i += 5;
    } else {
      ++i;  // skips the escaped character, so "\\\\" cannot start an escape
    }
  }
  return changed ? std::optional(std::move(mended)) : std::nullopt;
}

std::expected<Json, std::string> parse_mending(std::string_view text,
                                               std::optional<std::span<const JsonShape>> keep) {
  auto first = parse_json_kept(text, keep, DuplicateKeys::last_kept);
  if (first) return first;
  // Mending costs more passes, so only text that failed pays for them.
  const bool valid = is_valid_utf8(text);
  const std::string decoded = valid ? std::string() : decode_utf8_lossy(text);
  const std::string_view readable = valid ? text : std::string_view(decoded);
  const auto mended = mend_lone_surrogates(readable);
  if (valid && !mended) return first;
  return parse_json_kept(mended ? std::string_view(*mended) : readable, keep,
                         DuplicateKeys::last_kept);
}

}  // namespace

std::expected<Json, std::string> parse_json_text(std::string_view text) {
  return parse_mending(text, std::nullopt);
}

std::expected<Json, std::string> parse_json_text(std::string_view text,
                                                 std::span<const JsonShape> keep) {
  return parse_mending(text, keep);
}

const Json* find_key(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

}  // namespace pellora
