// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/watch_record.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace pellora {
namespace {

// Reads a watch from its stored JSON, writes it back in that form, and writes a shorter form for
// the page. read_stored_watch fills a Watch through the `read` overloads, picked by the type of
// the member, and puts the keys that are not in this list into other_keys; write_stored_watch
// appends those after its own, so they survive a load and a save. A key added to the record has to
// go into this list as well as the reads and the stored writer: read and written but missing here,
// it would land in other_keys too and come out twice.
constexpr std::array<std::string_view, 16> kKnownKeys = {
    "id",
    "url",
    "title",
    "folder",
    "quality",
    "format",
    "fileNameTemplate",
    "subtitleLanguages",
    "embedMetadata",
    "embedThumbnail",
    "embedChapters",
    "everyHours",
    "lastCheckedAt",
    "lastError",
    "newCount",
    "seen",
};

bool known_key(std::string_view key) {
  for (auto known : kKnownKeys)
    if (known == key) return true;
  return false;
}

std::unexpected<std::string> invalid(std::string_view key, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type for `{}`, expected {}", key, expected));
}

// Each reader leaves the value as it is when the key is absent.
std::expected<void, std::string> read(const Json& object, const char* key, std::string& value,
                                      bool required = false) {
  auto it = object.find(key);
  if (it == object.end()) {
    if (required) return std::unexpected(fmt::format("missing field `{}`", key));
    return {};
  }
  // A present null is refused like any other wrong type; only the overload for optional members
  // takes null as no value.
  if (!it->is_string()) return invalid(key, "a string");
  value = it->get<std::string>();
  return {};
}

std::expected<void, std::string> read(const Json& object, const char* key, bool& value) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (!it->is_boolean()) return invalid(key, "a boolean");
  value = it->get<bool>();
  return {};
}

std::expected<void, std::string> read(const Json& object, const char* key, std::uint64_t& value) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  // The JSON library types -1 as a signed integer and 3.0 as a float, so both are refused here.
  if (!it->is_number_unsigned()) return invalid(key, "a non-negative integer");
  value = it->get<std::uint64_t>();
  return {};
}

// Absent and null both mean none, and both clear what the value held before, unlike the other
// overloads.
template <class T>
std::expected<void, std::string> read(const Json& object, const char* key,
                                      std::optional<T>& value) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    value.reset();
    return {};
  }
  // Read into a local first, so that a wrong type leaves the caller's value untouched. The inner
  // call picks the plain overload for T and finds the key present.
  T read_value{};
  if (auto done = read(object, key, read_value); !done) return done;
  value = std::move(read_value);
  return {};
}

std::expected<void, std::string> read(const Json& object, const char* key,
                                      std::vector<std::string>& value) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (!it->is_array()) return invalid(key, "a list of strings");
  // The stored list replaces the old one. A bad item further on returns with the list half filled,
  // which read_stored_watch drops along with the whole record.
  value.clear();
  value.reserve(it->size());
  for (const auto& item : *it) {
    if (!item.is_string()) return invalid(key, "a list of strings");
    value.push_back(item.get<std::string>());
  }
  return {};
}

// A value kept as read, in the layout of the rest of the file.
void write_kept(JsonWriter& out, const Json& value) {
  // Recurses through objects and arrays so that nested values pass through the writer's own calls
  // and take its layout; one dump() of the whole value would bring its own compact form.
  switch (value.type()) {
    case Json::value_t::object:
      out.begin_object();
      for (const auto& [key, member] : value.items()) {
        out.key(key);
        write_kept(out, member);
      }
      out.end_object();
      return;
    case Json::value_t::array:
      out.begin_array();
      for (const auto& member : value) write_kept(out, member);
      out.end_array();
      return;
    case Json::value_t::string:
      out.string(std::string_view(value.get_ref<const std::string&>()));
      return;
    case Json::value_t::boolean:
      out.boolean(value.get<bool>());
      return;
    case Json::value_t::number_unsigned:
      out.unsigned_integer(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out.number(value.get<double>());
      return;
    case Json::value_t::null:
      out.null();
      return;
    default:
      out.raw(value.dump());  // a negative integer
      return;
  }
}

// Shared by both forms, so a change here alters the stored record and what the page gets. The
// caller has to have opened the object.
void write_common_keys(JsonWriter& out, const Watch& w) {
  out.field("id", w.id);
  out.field("url", w.url);
  out.field("title", w.title);
  out.field("folder", w.folder);
}

}  // namespace

void write_stored_watch(JsonWriter& out, const Watch& w) {
  out.begin_object();
  write_common_keys(out, w);
  out.field("quality", w.options.quality);
  out.field("format", w.options.format);
  out.field("fileNameTemplate", w.file_name_template);
  out.field("subtitleLanguages", w.subtitle_languages);
  out.field("embedMetadata", w.embed_metadata);
  out.field("embedThumbnail", w.embed_thumbnail);
  out.field("embedChapters", w.embed_chapters);
  out.field("everyHours", w.every_hours);
  out.field("lastCheckedAt", w.last_checked_at);
  out.field("lastError", w.last_error);
  out.field("newCount", w.new_count);
  out.field("seen", w.seen);
  // An empty object, the default, adds nothing. The check matters because items() also walks an
  // array, handing out its indexes as keys.
  if (w.other_keys.is_object())
    for (const auto& [key, value] : w.other_keys.items()) {
      out.key(key);
      write_kept(out, value);
    }
  out.end_object();
}

std::expected<Watch, std::string> read_stored_watch(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("invalid type, expected a watch"));
  Watch w;
  // The braces run the reads in order, even after one has failed, and the loop below reports the
  // first failure: a record without `id` and `url` gives "missing field `id`". The array's size
  // has to match the number of reads, as an element left over would count as a success.
  std::array<std::expected<void, std::string>, 16> reads = {
      read(value, "id", w.id, true),
      read(value, "url", w.url, true),
      read(value, "title", w.title),
      read(value, "folder", w.folder),
      read(value, "quality", w.options.quality, true),
      read(value, "format", w.options.format, true),
      read(value, "fileNameTemplate", w.file_name_template),
      read(value, "subtitleLanguages", w.subtitle_languages),
      read(value, "embedMetadata", w.embed_metadata),
      read(value, "embedThumbnail", w.embed_thumbnail),
      read(value, "embedChapters", w.embed_chapters),
      read(value, "everyHours", w.every_hours),
      read(value, "lastCheckedAt", w.last_checked_at),
      read(value, "lastError", w.last_error),
      read(value, "newCount", w.new_count),
      read(value, "seen", w.seen),
  };
  for (const auto& done : reads)
    if (!done) return std::unexpected(done.error());
  // An interval outside the limits falls back to 6 instead of refusing the record: 0 and 200 both
  // become 6, while 168 stays.
  if (w.every_hours < kMinWatchHours || w.every_hours > kMaxWatchHours) w.every_hours = 6;
  for (const auto& [key, member] : value.items())
    if (!known_key(key)) w.other_keys[key] = member;
  return w;
}

// Leaves out the download choices and other_keys, so read_stored_watch cannot read this form back:
// it requires `quality` and `format`.
void write_json(JsonWriter& out, const Watch& w) {
  out.begin_object();
  write_common_keys(out, w);
  out.field("everyHours", w.every_hours);
  out.field("lastCheckedAt", w.last_checked_at);
  out.field("lastError", w.last_error);
  out.field("seenCount", static_cast<std::uint64_t>(w.seen.size()));
  out.field("newCount", w.new_count);
  out.end_object();
}

void write_json(JsonWriter& out, const std::vector<Watch>& watches) {
  out.begin_array();
  for (const auto& watch : watches) write_json(out, watch);
  out.end_array();
}

}  // namespace pellora
