#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace pellora {

// Reads text that must hold exactly one JSON value, with whitespace around
// it allowed. A lone UTF-16 surrogate escape (a broken character that other
// programs do write) reads as U+FFFD; any other fault is an error whose text
// is the reader's description.
std::expected<Json, std::string> parse_json_text(std::string_view text);

}  // namespace pellora
