// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

using Json = nlohmann::json;

// Parses exactly one JSON value. Unlike the library's default, an object that
// holds the same key twice is refused ("duplicate field `k`"), since silently
// keeping one of them would hide a damaged file or request.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// A member to keep while reading: its key and, when its value is an object
// (or a list of them, at any depth), the members to keep of that; none
// keeps the whole value.
struct JsonShape {
  std::string_view key;
  std::span<const JsonShape> members = {};
};

enum class DuplicateKeys { last_kept, refused };

// Parses exactly one JSON value, keeping of the top object (or of each object
// in a top list) only the members `keep` names, or everything without it.
// A key given twice keeps its last value, as the library's own parse does, or
// fails as parse_json_strict fails. The error is the reader's description.
std::expected<Json, std::string> parse_json_kept(std::string_view text,
                                                 std::optional<std::span<const JsonShape>> keep,
                                                 DuplicateKeys duplicates);

enum class Layout { compact, pretty };

// Writes JSON byte for byte as the records' files and replies require:
// keys in call order, "\b\t\n\f\r" and lower-case \u00XX escapes, raw UTF-8,
// and in the pretty layout two-space indents, ": " and no final newline.
class JsonWriter {
 public:
  explicit JsonWriter(Layout layout = Layout::compact) : pretty_(layout == Layout::pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  // Shortest form that reads back to the same double; whole numbers keep ".0";
  // a value that is not finite is written as null.
  void number(double value);
  void null();
  // Inserts JSON text that is already serialised (a nested reply).
  void raw(std::string_view json);

  void string(const std::optional<std::string>& text);
  void unsigned_integer(const std::optional<std::uint64_t>& value);
  void number(const std::optional<double>& value);
  void strings(const std::vector<std::string>& list);

  template <class T>
  void field(std::string_view name, const T& value) {
    key(name);
    write_value(value);
  }

  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void write_value(bool v) { boolean(v); }
  void write_value(const std::optional<bool>& v) {
    if (v)
      boolean(*v);
    else
      null();
  }
  void write_value(const std::string& v) { string(std::string_view(v)); }
  void write_value(std::string_view v) { string(v); }
  void write_value(const std::optional<std::string>& v) { string(v); }
  void write_value(std::uint64_t v) { unsigned_integer(v); }
  void write_value(const std::optional<std::uint64_t>& v) { unsigned_integer(v); }
  void write_value(const std::optional<double>& v) { number(v); }
  void write_value(const std::vector<std::string>& v) { strings(v); }

  void before_value();
  void newline_indent();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<char> has_items_;  // per open container: written an item yet
};

void append_json_string(std::string& out, std::string_view text);
// Appends text a JsonWriter wrote in the pretty layout as the compact
// layout would have written it.
void append_compact_json(std::string& out, std::string_view json);

}  // namespace pellora
