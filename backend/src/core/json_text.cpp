// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json_text.hpp"

#include <optional>
#include <vector>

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

// Builds the value from the parser's events, leaving out the members the
// shape does not name and everything inside them.
class ShapedBuilder {
 public:
  explicit ShapedBuilder(std::span<const JsonShape> keep) : next_{false, keep} {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    if (skipped_ > 0) return true;
    const Level& object = open_.back();
    const JsonShape* member = nullptr;
    if (!object.filter.whole) {
      for (const JsonShape& candidate : object.filter.members)
        if (candidate.key == name) member = &candidate;
      if (member == nullptr) {
        drop_next_ = true;
        return true;
      }
    }
    next_ = member == nullptr ? object.filter : Filter{member->members.empty(), member->members};
    // A key given twice keeps its last value, as the library's own reading does.
    member_ = &(*object.json)[name];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const std::exception& error) {
    error_ = describe_json_error(error);
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Filter {
    bool whole;
    std::span<const JsonShape> members;
  };
  struct Level {
    Json* json;
    Filter filter;  // for its members, or for each of its items
  };

  // Whether the value now read is left out: it belongs to a dropped member.
  bool skipping() {
    if (skipped_ > 0) return true;
    if (!drop_next_) return false;
    drop_next_ = false;
    return true;
  }
  // Where the next value goes, as in the strict reader.
  template <class Value>
  Json* place(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& parent = *open_.back().json;
    if (parent.is_array()) {
      parent.emplace_back(std::forward<Value>(value));
      return &parent.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }
  template <class Value>
  bool add(Value&& value) {
    if (!skipping()) place(std::forward<Value>(value));
    return true;
  }
  bool open(Json container) {
    if (skipping()) {
      ++skipped_;
      return true;
    }
    open_.push_back({place(std::move(container)), next_});
    return true;
  }
  bool close() {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    open_.pop_back();
    // The next item of an enclosing list takes that list's filter again.
    if (!open_.empty()) next_ = open_.back().filter;
    return true;
  }

  Json root_;
  std::vector<Level> open_;
  Json* member_ = nullptr;
  Filter next_;  // for the value about to be read
  bool drop_next_ = false;
  std::size_t skipped_ = 0;  // depth inside a dropped value
  std::string error_;
};

std::expected<Json, std::string> parse_shaped(std::string_view text,
                                              std::optional<std::span<const JsonShape>> keep) {
  try {
    if (!keep) return Json::parse(text);
    ShapedBuilder builder(*keep);
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
      return std::unexpected(builder.error());
    return builder.take();
  } catch (const Json::exception& error) {
    return std::unexpected(describe_json_error(error));
  }
}

std::expected<Json, std::string> parse_mending(std::string_view text,
                                               std::optional<std::span<const JsonShape>> keep) {
  auto first = parse_shaped(text, keep);
  if (first) return first;
  // Mending costs more passes, so only text that failed pays for them.
  const bool valid = is_valid_utf8(text);
  const std::string decoded = valid ? std::string() : decode_utf8_lossy(text);
  const std::string_view readable = valid ? text : std::string_view(decoded);
  const auto mended = mend_lone_surrogates(readable);
  if (valid && !mended) return first;
  return parse_shaped(mended ? std::string_view(*mended) : readable, keep);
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
