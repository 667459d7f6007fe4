// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace pellora {

// Reads text that must hold exactly one JSON value, with whitespace around
// it allowed. Invalid UTF-8 and lone UTF-16 surrogate escapes (broken
// characters that other programs do write) read as U+FFFD; any other fault is
// an error whose text is the reader's description.
std::expected<Json, std::string> parse_json_text(std::string_view text);

// The same reading, keeping of the top object only the members `keep` names
// (a value that is no object is kept whole). What is left out is still
// checked as JSON but never built, which is most of the cost of a large text.
std::expected<Json, std::string> parse_json_text(std::string_view text,
                                                 std::span<const JsonShape> keep);

// The value under `key` when `value` is an object holding it, else null.
const Json* find_key(const Json& value, const char* key);

}  // namespace pellora
