// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pellora {
namespace {

// The library's exception text without its "[json.exception...] " tag.
std::string describe_json_error(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Builds the value from the parser's events, leaving out the members the
// shape does not name and everything inside them. A second use of a key is
// refused here when asked: the library's callback parser could refuse it
// too, but it rescans the enclosing container at the end of every object,
// which made reading a long history quadratic in its length.
class DocumentBuilder {
 public:
  DocumentBuilder(std::optional<std::span<const JsonShape>> keep, DuplicateKeys duplicates)
      : next_{!keep, keep.value_or(std::span<const JsonShape>())}, duplicates_(duplicates) {}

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
    if (duplicates_ == DuplicateKeys::refused && object.json->contains(name)) {
      error_ = "duplicate field `" + name + "`";
      return false;
    }
    next_ = member == nullptr ? object.filter : Filter{member->members.empty(), member->members};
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
  // Where the next value goes: the root, the end of the open array, or the
  // member whose key came last. Pointers into the open containers stay valid,
  // since only the innermost one grows.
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
  DuplicateKeys duplicates_;
  bool drop_next_ = false;
  std::size_t skipped_ = 0;  // depth inside a dropped value
  std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_json_kept(std::string_view text,
                                                 std::optional<std::span<const JsonShape>> keep,
                                                 DuplicateKeys duplicates) {
  DocumentBuilder builder(keep, duplicates);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
      return std::unexpected(builder.error());
  } catch (const Json::exception& error) {
    return std::unexpected(describe_json_error(error));
  }
  return builder.take();
}

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
  return parse_json_kept(text, std::nullopt, DuplicateKeys::refused);
}

namespace {

// 0: copy as is; otherwise the escape to write (1 means \u00XX).
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

// Whether any of the eight bytes in `word` must be escaped: below 0x20, '"' or
// '\\'. Plain text is skipped eight bytes at a time, since history rewrites
// are mostly this scan. The classic zero-byte test: a borrow can only pass a
// byte that already matched, so the answer is exact; '"' and '\\' have their
// high bit clear, so one mask of ~word serves all three tests.
bool word_needs_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  return (((word - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes)) & ~word & kHighs) != 0;
}

std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Where the first byte that must be escaped is, or text.size(). Words of
// eight bytes are tested at a time; the last, partial one overlaps the one
// before it. Texts shorter than a word go byte by byte.
std::size_t first_escape(std::string_view text) {
  const char* bytes = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  if (size >= 8) {
    while (i + 8 <= size && !word_needs_escape(load_word(bytes + i))) i += 8;
    if (i == size || (i + 8 > size && !word_needs_escape(load_word(bytes + size - 8)))) return size;
  }
  for (; i < size; ++i)
    if (kEscapes[static_cast<unsigned char>(bytes[i])] != 0) return i;
  return size;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = first_escape(text);
  if (i == text.size()) {
    // The common case, in one step: quote, text, quote.
    // The size comes from here, not from the callback's argument: GCC 12's
    // library passes the grown capacity there.
    const std::size_t at = out.size();
    const std::size_t size = at + text.size() + 2;
    out.resize_and_overwrite(size, [&](char* p, std::size_t) {
      p[at] = '"';
      std::memcpy(p + at + 1, text.data(), text.size());
      p[size - 1] = '"';
      return size;
    });
    return;
  }
  out.push_back('"');
  std::size_t run = 0;
  while (i < text.size()) {
    const char escape = kEscapes[static_cast<unsigned char>(text[i])];
    if (escape != 0) {
      out.append(text.data() + run, i - run);
      run = i + 1;
      if (escape == 1) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(unicode, sizeof unicode);
      } else {
        const char pair[] = {'\\', escape};
        out.append(pair, 2);
      }
    }
    ++i;
    i += first_escape(text.substr(i));
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

namespace {

// The high bit of each byte of `word` that is a line break or a colon, by the
// same zero-byte test as above; the lowest one set is exact (bytes load in
// little-endian order, so that is the first in the text).
static_assert(std::endian::native == std::endian::little);
std::uint64_t break_or_colon_bits(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t line = word ^ (kOnes * '\n');
  const std::uint64_t colon = word ^ (kOnes * ':');
  return (((line - kOnes) & ~line) | ((colon - kOnes) & ~colon)) & kHighs;
}

}  // namespace

void append_compact_json(std::string& out, std::string_view json) {
  // The pretty layout adds a line break and an indent before each member, item
  // and closing bracket, and a space after each key's colon. No string holds a
  // raw line break, so a line break starts layout. A quote inside a string
  // follows an odd run of backslashes, and one that opens a string follows a
  // space (the key's or the indent), so a colon and space after any other
  // quote follow a key (none of ours ends in a space).
  const char* text = json.data();
  const std::size_t size = json.size();
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + size, [&](char* base, std::size_t) {
    char* p = base + at;
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < size) {
      if (i + 8 <= size) {
        const std::uint64_t bits = break_or_colon_bits(load_word(text + i));
        if (bits == 0) {
          i += 8;
          continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(bits)) / 8;
      }
      if (text[i] == '\n') {
        std::memcpy(p, text + run, i - run);
        p += i - run;
        for (++i; i < size && text[i] == ' ';) ++i;
        run = i;
        continue;
      }
      if (text[i] == ':' && i > 1 && text[i - 1] == '"' && text[i - 2] != ' ' && i + 1 < size &&
          text[i + 1] == ' ') {
        std::size_t backslashes = 0;
        while (backslashes + 1 < i && text[i - 2 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) {
          std::memcpy(p, text + run, i + 1 - run);
          p += i + 1 - run;
          i += 2;
          run = i;
          continue;
        }
      }
      ++i;
    }
    std::memcpy(p, text + run, size - run);
    p += size - run;
    return static_cast<std::size_t>(p - base);
  });
}

namespace {

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view digits(buffer, end - buffer);
  out.append(digits);
  // A whole number keeps one decimal place; exponent forms are already unambiguous.
  if (digits.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

constexpr std::string_view kIndent =
    "\n                                                                ";
}  // namespace

void JsonWriter::newline_indent() {
  const std::size_t width = has_items_.size() * 2;
  if (width < kIndent.size()) {
    out_.append(kIndent.data(), width + 1);
  } else {
    out_.push_back('\n');
    out_.append(width, ' ');
  }
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (pretty_) newline_indent();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  has_items_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (pretty_ && had_items) newline_indent();
  out_.push_back(bracket);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  const bool comma = has_items_.back();
  has_items_.back() = true;
  after_key_ = true;
  const std::size_t width = pretty_ ? has_items_.size() * 2 : 0;
  // Our keys are short names: separator, indent, name and colon in one step,
  // straight into the text.
  if (width < kIndent.size() && first_escape(name) == name.size()) {
    const std::size_t at = out_.size();
    const std::size_t size = at + (comma ? 1 : 0) + (pretty_ ? width + 2 : 0) + name.size() + 3;
    out_.resize_and_overwrite(size, [&](char* p, std::size_t) {
      p += at;
      if (comma) *p++ = ',';
      if (pretty_) {
        std::memcpy(p, kIndent.data(), width + 1);
        p += width + 1;
      }
      *p++ = '"';
      std::memcpy(p, name.data(), name.size());
      p += name.size();
      *p++ = '"';
      *p++ = ':';
      if (pretty_) *p = ' ';
      return size;
    });
    return;
  }
  if (comma) out_.push_back(',');
  if (pretty_) newline_indent();
  append_json_string(out_, name);
  if (pretty_)
    out_.append(": ", 2);
  else
    out_.push_back(':');
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

void JsonWriter::number(double value) {
  before_value();
  append_json_number(out_, value);
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_.append(json);
}

void JsonWriter::string(const std::optional<std::string>& text) {
  if (text)
    string(std::string_view(*text));
  else
    null();
}

void JsonWriter::unsigned_integer(const std::optional<std::uint64_t>& value) {
  if (value)
    unsigned_integer(*value);
  else
    null();
}

void JsonWriter::number(const std::optional<double>& value) {
  if (value)
    number(*value);
  else
    null();
}

void JsonWriter::strings(const std::vector<std::string>& list) {
  begin_array();
  for (const auto& item : list) string(std::string_view(item));
  end_array();
}

}  // namespace pellora
