// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/records.hpp"

#include <fmt/format.h>

#include <array>
#include <ostream>
#include <tuple>

#include "records/watch_record.hpp"

namespace pellora {
namespace {

// Reads and writes the records as JSON from one table per record. Schema<Record>::fields pairs
// each key with its member; read_record walks it over a parsed tree and picks a read_value
// overload by the member's type, and write_record walks it with write_member. read_download_list
// goes another way: ListReader fills DownloadItems straight from parser events and gives nullopt
// for what it declines, where from_json gives an error text. A member of a new type therefore
// needs a read_value, a form that write_member can write, and an assign overload if the one-pass
// reader is to take it.
std::string type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    // The parser uses the signed type only for numbers below zero; 5 arrives as number_unsigned.
    case Json::value_t::number_integer:
      return "a negative integer";
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a floating-point number";
    default:
      return "an unsupported value";
  }
}

// std::unexpected converts to std::expected of whatever value type the caller returns, so one
// helper serves all readers. A string met where a bool belongs gives "invalid type: a string,
// expected a boolean".
std::unexpected<std::string> wrong_type(const Json& value, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", type_name(value), expected));
}

// The reader for each field type of the records, chosen by the field's type.
std::expected<bool, std::string> read_value(const Json& v, bool*) {
  // The unnamed pointer is never followed: functions cannot be overloaded on their return type, so
  // its type alone selects the reader, and callers may pass a null one.
  if (!v.is_boolean()) return wrong_type(v, "a boolean");
  return v.get<bool>();
}

std::expected<std::string, std::string> read_value(const Json& v, std::string*) {
  if (!v.is_string()) return wrong_type(v, "a string");
  return v.get_ref<const std::string&>();
}

std::expected<std::uint64_t, std::string> read_value(const Json& v, std::uint64_t*) {
  // Takes 5, but neither -5 nor 5.0, which the parser stores as a signed integer and a float.
  if (!v.is_number_unsigned()) return wrong_type(v, "a non-negative integer");
  return v.get<std::uint64_t>();
}

std::expected<double, std::string> read_value(const Json& v, double*) {
  // Integers pass too, so a whole number such as 12 reads as 12.0.
  if (!v.is_number()) return wrong_type(v, "a number");
  return v.get<double>();
}

// Null reads as none.
template <class T>
std::expected<std::optional<T>, std::string> read_value(const Json& v, std::optional<T>*) {
  if (v.is_null()) return std::nullopt;
  auto value = read_value(v, static_cast<T*>(nullptr));
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

std::expected<std::vector<std::string>, std::string> read_value(const Json& v,
                                                                std::vector<std::string>*) {
  if (!v.is_array()) return wrong_type(v, "a list of strings");
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& item : v) {
    auto text = read_value(item, static_cast<std::string*>(nullptr));
    // One wrong item fails the whole list; no shortened list is returned.
    if (!text) return std::unexpected(text.error());
    list.push_back(std::move(*text));
  }
  return list;
}

std::expected<DownloadStatus, std::string> read_value(const Json& v, DownloadStatus*) {
  // Only a value that is not a string is an error. A text that names no known status is kept as it
  // is by from_text.
  auto text = read_value(v, static_cast<std::string*>(nullptr));
  if (!text) return std::unexpected(text.error());
  return DownloadStatus::from_text(*text);
}

// Declared ahead of its definition, which needs the Schemas below, because the readers of nested
// records call it before that point.
template <class Record>
std::expected<Record, std::string> read_record(const Json& v);

std::expected<std::vector<PlaylistEntry>, std::string> read_value(const Json& v,
                                                                  std::vector<PlaylistEntry>*) {
  if (!v.is_array()) return wrong_type(v, "a sequence");
  std::vector<PlaylistEntry> list;
  list.reserve(v.size());
  for (const auto& entry : v) {
    auto item = read_record<PlaylistEntry>(entry);
    // The error names the field inside the entry, but not the entry's position in the list.
    if (!item) return std::unexpected(item.error());
    list.push_back(std::move(*item));
  }
  return list;
}

std::expected<Playlist, std::string> read_value(const Json& v, Playlist*) {
  return read_record<Playlist>(v);
}

std::expected<Clip, std::string> read_value(const Json& v, Clip*) { return read_record<Clip>(v); }

std::expected<std::vector<Chapter>, std::string> read_value(const Json& v, std::vector<Chapter>*) {
  if (!v.is_array()) return wrong_type(v, "a sequence");
  std::vector<Chapter> list;
  list.reserve(v.size());
  for (const auto& entry : v) {
    auto item = read_record<Chapter>(entry);
    if (!item) return std::unexpected(item.error());
    list.push_back(std::move(*item));
  }
  return list;
}

// Anything but null or an object of two texts reads as hours with empty
// times, which save_settings refuses with the one text the user reads.
std::expected<std::optional<DownloadHours>, std::string> read_value(const Json& v,
                                                                    std::optional<DownloadHours>*) {
  if (v.is_null()) return std::nullopt;
  DownloadHours hours;
  // operator[] on a const Json requires the key to exist, so contains has to be asked first.
  const Json* from = v.is_object() && v.contains("from") ? &v["from"] : nullptr;
  const Json* to = v.is_object() && v.contains("to") ? &v["to"] : nullptr;
  // Both times are taken or neither: {"from": "22:00", "to": 6} leaves both empty, not a
  // half-filled pair.
  if (from != nullptr && to != nullptr && from->is_string() && to->is_string()) {
    hours.from = from->get<std::string>();
    hours.to = to->get<std::string>();
  }
  return hours;
}

// Nullable record fields.
std::expected<std::optional<Playlist>, std::string> read_value(const Json& v,
                                                               std::optional<Playlist>*) {
  // The optional template stands above the Playlist reader and would not find it from there, so
  // nested records have null checks of their own.
  if (v.is_null()) return std::nullopt;
  return read_value(v, static_cast<Playlist*>(nullptr));
}

std::expected<std::optional<Clip>, std::string> read_value(const Json& v, std::optional<Clip>*) {
  if (v.is_null()) return std::nullopt;
  return read_value(v, static_cast<Clip*>(nullptr));
}

std::expected<std::optional<std::vector<Chapter>>, std::string> read_value(
    const Json& v, std::optional<std::vector<Chapter>>*) {
  if (v.is_null()) return std::nullopt;
  return read_value(v, static_cast<std::vector<Chapter>*>(nullptr));
}

// The JSON form of each field type: itself, or its text.
template <class T>
const T& json_form(const T& value) {
  return value;
}
std::string_view json_form(const DownloadStatus& status) { return status.text(); }

// A key that may be absent keeps the record's default.
enum class Presence { required, optional };

// Ties a JSON key to a member pointer, so that one entry serves reading and writing through
// record.*member. Presence matters to the readers alone; write_record writes each field whatever
// its presence.
template <class Record, class T>
struct Field {
  const char* key;
  T Record::*member;
  Presence presence = Presence::required;
};
// Spelled out for clang 16, which cannot deduce an aggregate's arguments.
template <class Record, class T>
Field(const char*, T Record::*, Presence = Presence::required) -> Field<Record, T>;

// Each record's keys, in the order they are written; the reader and the
// writer both walk this one list.
template <class Record>
struct Schema;

// Only the first two keys are required. Settings stored without one of the others still load, with
// that member left at its default, so a new setting added as required would make such settings
// unreadable.
template <>
struct Schema<AppSettings> {
  // Used for the message when the value is no object, such as "invalid type: null, expected struct
  // AppSettings".
  static constexpr const char* name = "AppSettings";
  using R = AppSettings;
  static constexpr auto fields = std::tuple{
      Field{"alwaysCheckUpdates", &R::always_check_updates},
      Field{"saveDirectory", &R::save_directory},
      Field{"useBrowserCookies", &R::use_browser_cookies, Presence::optional},
      Field{"cookieBrowser", &R::cookie_browser, Presence::optional},
      Field{"maxConcurrentDownloads", &R::max_concurrent_downloads, Presence::optional},
      Field{"speedLimitKiB", &R::speed_limit_kib, Presence::optional},
      Field{"subtitleLanguages", &R::subtitle_languages, Presence::optional},
      Field{"embedMetadata", &R::embed_metadata, Presence::optional},
      Field{"embedThumbnail", &R::embed_thumbnail, Presence::optional},
      Field{"embedChapters", &R::embed_chapters, Presence::optional},
      Field{"fileNameTemplate", &R::file_name_template, Presence::optional},
      Field{"language", &R::language, Presence::optional},
      Field{"ytDlpChannel", &R::yt_dlp_channel, Presence::optional},
      Field{"audioQuality", &R::audio_quality, Presence::optional},
      Field{"sponsorBlock", &R::sponsor_block, Presence::optional},
      Field{"sponsorBlockCategories", &R::sponsor_block_categories, Presence::optional},
      Field{"squareAudioCover", &R::square_audio_cover, Presence::optional},
      Field{"proxy", &R::proxy, Presence::optional},
      Field{"extraArguments", &R::extra_arguments, Presence::optional},
      Field{"windowsFileNames", &R::windows_file_names, Presence::optional},
      Field{"downloadHours", &R::download_hours, Presence::optional},
  };
};

// A clip that lacks either end is refused with a missing field error; a download with no clip
// leaves out the whole object or holds null.
template <>
struct Schema<Clip> {
  static constexpr const char* name = "Clip";
  using R = Clip;
  static constexpr auto fields = std::tuple{
      Field{"start", &R::start},
      Field{"end", &R::end},
  };
};

template <>
struct Schema<DownloadOptions> {
  static constexpr const char* name = "DownloadOptions";
  using R = DownloadOptions;
  static constexpr auto fields = std::tuple{
      Field{"quality", &R::quality},
      Field{"format", &R::format},
      Field{"clip", &R::clip, Presence::optional},
  };
};

template <>
struct Schema<Chapter> {
  static constexpr const char* name = "Chapter";
  using R = Chapter;
  static constexpr auto fields = std::tuple{
      Field{"title", &R::title},
      Field{"start", &R::start},
      Field{"end", &R::end},
  };
};

// The address alone is required, so an entry that has nothing else still reads.
template <>
struct Schema<PlaylistEntry> {
  static constexpr const char* name = "PlaylistEntry";
  using R = PlaylistEntry;
  static constexpr auto fields = std::tuple{
      Field{"url", &R::url},
      Field{"title", &R::title, Presence::optional},
      Field{"duration", &R::duration, Presence::optional},
      Field{"thumbnailUrl", &R::thumbnail_url, Presence::optional},
  };
};

// The list sits under a key of its own, {"entries": [...]}, and may be empty.
template <>
struct Schema<Playlist> {
  static constexpr const char* name = "Playlist";
  using R = Playlist;
  static constexpr auto fields = std::tuple{
      Field{"entries", &R::entries},
  };
};

template <>
struct Schema<VideoPreview> {
  static constexpr const char* name = "VideoPreview";
  using R = VideoPreview;
  static constexpr auto fields = std::tuple{
      Field{"title", &R::title},
      Field{"thumbnailUrl", &R::thumbnail_url, Presence::optional},
      Field{"duration", &R::duration, Presence::optional},
      Field{"supportedQualities", &R::supported_qualities},
      Field{"supportedFormats", &R::supported_formats},
      Field{"playlist", &R::playlist, Presence::optional},
      Field{"videoId", &R::video_id, Presence::optional},
      Field{"channel", &R::channel, Presence::optional},
      Field{"uploadDate", &R::upload_date, Presence::optional},
      Field{"chapters", &R::chapters, Presence::optional},
  };
};

// This table also drives ListReader, where a field's position is its bit in seen_, so it may hold
// at most 32 fields. A member whose type has no matching assign overload makes the one-pass reader
// decline each list that carries its key.
template <>
struct Schema<DownloadItem> {
  static constexpr const char* name = "DownloadItem";
  using R = DownloadItem;
  static constexpr auto fields = std::tuple{
      Field{"id", &R::id},
      Field{"url", &R::url},
      Field{"title", &R::title},
      Field{"filePath", &R::file_path, Presence::optional},
      Field{"status", &R::status},
      Field{"error", &R::error, Presence::optional},
      Field{"downloadedAt", &R::downloaded_at},
      Field{"thumbnailUrl", &R::thumbnail_url, Presence::optional},
      Field{"quality", &R::quality, Presence::optional},
      Field{"format", &R::format, Presence::optional},
      Field{"progress", &R::progress, Presence::optional},
      Field{"subfolder", &R::subfolder, Presence::optional},
      Field{"fileNameTemplate", &R::file_name_template, Presence::optional},
      Field{"subtitleLanguages", &R::subtitle_languages, Presence::optional},
      Field{"embedMetadata", &R::embed_metadata, Presence::optional},
      Field{"embedThumbnail", &R::embed_thumbnail, Presence::optional},
      Field{"embedChapters", &R::embed_chapters, Presence::optional},
      Field{"errorKind", &R::error_kind, Presence::optional},
      Field{"clip", &R::clip, Presence::optional},
  };
};

// Written only: nothing sends it back.
template <>
struct Schema<DependencyStatus> {
  using R = DependencyStatus;
  static constexpr auto fields = std::tuple{
      Field{"installed", &R::installed},
      Field{"version", &R::version},
      Field{"installGuide", &R::install_guide},
  };
};

std::unexpected<std::string> not_an_object(const Json& value, std::string_view record) {
  return wrong_type(value, fmt::format("struct {}", record));
}

// Strict types, unknown keys ignored, the first problem reported.
template <class Record>
std::expected<Record, std::string> read_record(const Json& v) {
  // Checked first because the lookup by key below is meant for objects.
  if (!v.is_object()) return not_an_object(v, Schema<Record>::name);
  Record record;
  std::string error;
  auto read_field = [&](const auto& field) {
    // The fold below cannot stop early, so after the first error the remaining fields pass through
    // here without effect and that error is the one kept.
    if (!error.empty()) return;
    auto it = v.find(field.key);
    // An absent optional key leaves the member as Record's own initialiser set it; a key that is
    // present with null goes through read_value instead, which refuses it unless the member's type
    // accepts null.
    if (it == v.end()) {
      if (field.presence == Presence::required)
        error = fmt::format("missing field `{}`", field.key);
      return;
    }
    auto& target = record.*field.member;
    // &target serves only to choose the overload; the member itself changes only once the value
    // has been read. Errors grow outwards as nested records return: a playlist entry without its
    // address gives "missing field `url` at field `entries` at field `playlist`".
    auto value = read_value(*it, &target);
    if (value)
      target = std::move(*value);
    else
      error = fmt::format("{} at field `{}`", value.error(), field.key);
  };
  // The comma fold runs left to right, so with several problems the one reported comes first in
  // Schema order, not in the order of the JSON text.
  std::apply([&](const auto&... field) { (read_field(field), ...); }, Schema<Record>::fields);
  if (!error.empty()) return std::unexpected(std::move(error));
  return record;
}

template <class Record>
void write_record(JsonWriter& out, const Record& record);

// The general case, for types JsonWriter::field takes directly. The plain overloads below win over
// it for their own types, and they must be declared before write_record is defined so that its
// calls find them.
template <class T>
void write_member(JsonWriter& out, const char* key, const T& value) {
  out.field(key, json_form(value));
}

void write_member(JsonWriter& out, const char* key, const std::vector<PlaylistEntry>& entries) {
  out.key(key);
  out.begin_array();
  for (const auto& entry : entries) write_record(out, entry);
  out.end_array();
}

void write_member(JsonWriter& out, const char* key, const std::optional<Playlist>& playlist) {
  // An empty optional of a type the writer knows stands for the missing playlist, so it is written
  // like any other absent value.
  if (!playlist) return out.field(key, std::optional<std::string>());
  out.key(key);
  write_record(out, *playlist);
}

void write_member(JsonWriter& out, const char* key, double value) {
  out.key(key);
  out.number(value);
}

void write_member(JsonWriter& out, const char* key, const std::optional<Clip>& clip) {
  if (!clip) return out.field(key, std::optional<std::string>());
  out.key(key);
  write_record(out, *clip);
}

void write_member(JsonWriter& out, const char* key,
                  const std::optional<std::vector<Chapter>>& chapters) {
  if (!chapters) return out.field(key, std::optional<std::string>());
  out.key(key);
  out.begin_array();
  for (const auto& chapter : *chapters) write_record(out, chapter);
  out.end_array();
}

// None is written as null, which read_value turns back into none; set hours become {"from":
// "22:00", "to": "06:00"}.
void write_member(JsonWriter& out, const char* key, const std::optional<DownloadHours>& hours) {
  out.key(key);
  if (!hours) return out.null();
  out.begin_object();
  out.field("from", hours->from);
  out.field("to", hours->to);
  out.end_object();
}

// Keys come out in Schema order. Nested records come back here through write_member, which has put
// the key before them.
template <class Record>
void write_record(JsonWriter& out, const Record& record) {
  out.begin_object();
  std::apply(
      [&](const auto&... field) { (write_member(out, field.key, record.*field.member), ...); },
      Schema<Record>::fields);
  out.end_object();
}

// Field values as the one-pass reader meets them: only the pairs the full
// reader accepts, converted as it converts them; anything else is declined.
template <class T, class V>
bool assign(T&, V&&) {
  // The fallback matches its arguments exactly, so it beats any overload that would need a
  // conversion: a signed -5 for an unsigned field ends here and is declined, not wrapped to a huge
  // number. The false passes through value() to the parser, which stops.
  return false;
}
bool assign(std::string& field, std::string&& value) { return field = std::move(value), true; }
bool assign(std::optional<std::string>& field, std::string&& value) {
  return field = std::move(value), true;
}
bool assign(std::optional<std::string>& field, std::nullptr_t) { return field.reset(), true; }
bool assign(std::uint64_t& field, std::uint64_t value) { return field = value, true; }
bool assign(std::optional<double>& field, std::nullptr_t) { return field.reset(), true; }
// A JSON 50 arrives as unsigned, -1 as signed and 0.5 as double. Each needs its own overload,
// because with the double one alone the fallback would decline whole numbers.
bool assign(std::optional<double>& field, std::int64_t value) {
  return field = static_cast<double>(value), true;
}
bool assign(std::optional<double>& field, std::uint64_t value) {
  return field = static_cast<double>(value), true;
}
bool assign(std::optional<double>& field, double value) { return field = value, true; }
bool assign(std::optional<bool>& field, bool value) { return field = value, true; }
bool assign(std::optional<bool>& field, std::nullptr_t) { return field.reset(), true; }
// A clip is an object, which the one-pass reader leaves to the full one.
bool assign(std::optional<Clip>& field, std::nullptr_t) { return field.reset(), true; }
bool assign(DownloadStatus& field, std::string&& value) {
  return field = DownloadStatus::from_text(value), true;
}

// Events of the JSON parser straight into records, with no document tree
// between. Stops at the first thing that is not an array of well-formed
// records with known keys, each once.
template <class Record>
class ListReader {
 public:
  using Fields = decltype(Schema<Record>::fields);
  // Also serves as the index that means "no field", one past the last real one.
  static constexpr std::size_t kFields = std::tuple_size_v<Fields>;
  // seen_ and required_mask hold one bit per field in 32 bits.
  static_assert(kFields <= 32);

  // The number only reserves room; a wrong guess costs memory or a regrowth, not correctness.
  explicit ListReader(std::size_t expected) { list_.reserve(expected); }

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(std::int64_t v) { return value(v); }
  bool number_unsigned(std::uint64_t v) { return value(v); }
  bool number_float(double v, const std::string&) { return value(v); }
  // The parser lets its string be moved from, which spares a copy of each text.
  bool string(std::string& v) { return value(std::move(v)); }
  bool binary(Json::binary_t&) { return false; }

  // Only the outermost array is accepted. One inside a record or inside the list finds depth_
  // above 0 and stops the parse.
  bool start_array(std::size_t) { return depth_ == 0 && !done_ && (depth_ = 1, true); }
  bool end_array() { return depth_ == 1 && (depth_ = 0, done_ = true); }
  bool start_object(std::size_t) {
    // Refuses an object outside the list and one inside a record. The resets below matter because
    // end_object moved the last record away and seen_ still holds its keys.
    if (depth_ != 1) return false;
    depth_ = 2;
    record_ = Record{};
    seen_ = 0;
    field_ = kFields;
    return true;
  }
  bool key(std::string& name) {
    field_ = index_of(name);
    // An unknown name stops here before its index is used as a shift. For a repeated key, the
    // first "id" sets bit 0 and the second finds it set and stops the parse.
    if (field_ == kFields || (seen_ & (1u << field_)) != 0) return false;
    seen_ |= 1u << field_;
    return true;
  }
  bool end_object() {
    // Optional keys may be missing, but each required bit must be set; otherwise the list is
    // declined and the full reader can name the missing field.
    if (depth_ != 2 || (seen_ & required_mask()) != required_mask()) return false;
    list_.push_back(std::move(record_));
    depth_ = 1;
    return true;
  }
  // Returning false makes sax_parse report a syntax error as a plain false instead of throwing.
  bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

  // Gives the list only after its closing bracket was seen. "[]" gives an empty list, which is not
  // the same as nullopt. The list is moved out, so this is to be called once.
  std::optional<std::vector<Record>> take() {
    if (!done_) return std::nullopt;
    return std::move(list_);
  }

 private:
  static std::size_t index_of(std::string_view name) {
    std::size_t found = kFields;
    std::size_t i = 0;
    std::apply([&](const auto&... field) { ((found = name == field.key ? i : found, ++i), ...); },
               Schema<Record>::fields);
    return found;
  }
  // For DownloadItem the required keys id, url, title, status and downloadedAt stand at positions
  // 0, 1, 2, 4 and 6, so the mask is 1 + 2 + 4 + 16 + 64 = 87.
  static constexpr std::uint32_t required_mask() {
    std::uint32_t mask = 0;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... field) {
          ((mask |= field.presence == Presence::required ? 1u << i : 0u, ++i), ...);
        },
        Schema<Record>::fields);
    return mask;
  }
  template <class V>
  bool value(V&& v) {
    // A bare value in the list, as in [1], arrives at depth 1 and is refused. Past this check the
    // fold compares every position with field_, since a tuple cannot be indexed at run time. Only
    // the matching assign runs, so the value is moved at most once, but all of them must compile,
    // which is what the fallback template is for.
    if (depth_ != 2 || field_ == kFields) return false;
    bool taken = false;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... field) {
          ((i++ == field_ ? taken = assign(record_.*field.member, std::forward<V>(v)) : false),
           ...);
        },
        Schema<Record>::fields);
    // The key is used up; the next value needs a key() call of its own.
    field_ = kFields;
    return taken;
  }

  std::vector<Record> list_;
  Record record_;
  // Bit i is set once the key at position i of the Schema was met in the current record.
  std::uint32_t seen_ = 0;
  // The position key() found for the value that comes next; kFields when no value is due.
  std::size_t field_ = kFields;
  // 0 outside the list, 1 between its records, 2 inside a record.
  int depth_ = 0;
  bool done_ = false;
};

// Positions are the numeric values of DownloadStatus::Known: from_text casts an index to it and
// text() indexes back, so the order here and in the enum must change together.
constexpr std::array<std::string_view, 5> status_texts = {"downloading", "paused", "complete",
                                                          "failed", "queued"};

}  // namespace

DownloadStatus DownloadStatus::from_text(std::string_view text) {
  DownloadStatus status;
  for (std::size_t i = 0; i < status_texts.size(); ++i)
    if (text == status_texts[i]) {
      status.known_ = static_cast<Known>(i);
      return status;
    }
  // An unknown text is kept word for word and known_ stays empty, so writing the status again
  // gives the same text. The match is exact: "Paused" ends up here.
  status.other_ = text;
  return status;
}

// The view may point into other_, so it must not outlive the status or a change to it.
std::string_view DownloadStatus::text() const {
  return known_ ? status_texts[*known_] : std::string_view(other_);
}

std::ostream& operator<<(std::ostream& out, const DownloadStatus& status) {
  return out << '"' << status.text() << '"';
}

std::ostream& operator<<(std::ostream& out, DownloadStatus::Known status) {
  return out << DownloadStatus(status);
}

std::string default_cookie_browser() { return "chrome"; }

// "22:30" gives 22 * 60 + 30 = 1350, and results run from 0 to 1439. "24:00", "7:05" and an empty
// text give none.
std::optional<std::uint32_t> minute_of_day(std::string_view time) {
  auto digit = [&](std::size_t i) { return time[i] >= '0' && time[i] <= '9'; };
  // The length test has to come first, because digit() indexes without a bounds check.
  if (time.size() != 5 || time[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
    return std::nullopt;
  const std::uint32_t hours = (time[0] - '0') * 10 + (time[1] - '0');
  const std::uint32_t minutes = (time[3] - '0') * 10 + (time[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

// In yt-dlp's template syntax .180B cuts the title to 180 bytes, not characters, which leaves room
// for the id and extension where a file name may take 255 bytes.
std::string default_file_name_template() { return "%(title).180B [%(id)s].%(ext)s"; }

std::vector<std::string> default_sponsor_block_categories() {
  return {"sponsor", "selfpromo", "interaction"};
}

// The readers above are local to this source file, so a type needs a from_json specialisation to
// be read from elsewhere. Clip and Chapter are reached only as parts of other records.
template <>
std::expected<bool, std::string> from_json<bool>(const Json& v) {
  return read_value(v, static_cast<bool*>(nullptr));
}

template <>
std::expected<std::uint64_t, std::string> from_json<std::uint64_t>(const Json& v) {
  return read_value(v, static_cast<std::uint64_t*>(nullptr));
}

template <>
std::expected<std::string, std::string> from_json<std::string>(const Json& v) {
  return read_value(v, static_cast<std::string*>(nullptr));
}

template <>
std::expected<std::vector<std::string>, std::string> from_json<std::vector<std::string>>(
    const Json& v) {
  return read_value(v, static_cast<std::vector<std::string>*>(nullptr));
}

template <>
std::expected<AppSettings, std::string> from_json<AppSettings>(const Json& v) {
  return read_record<AppSettings>(v);
}

template <>
std::expected<DownloadOptions, std::string> from_json<DownloadOptions>(const Json& v) {
  return read_record<DownloadOptions>(v);
}

template <>
std::expected<VideoPreview, std::string> from_json<VideoPreview>(const Json& v) {
  return read_record<VideoPreview>(v);
}

template <>
std::expected<PlaylistEntry, std::string> from_json<PlaylistEntry>(const Json& v) {
  return read_record<PlaylistEntry>(v);
}

template <>
std::expected<std::vector<PlaylistEntry>, std::string> from_json<std::vector<PlaylistEntry>>(
    const Json& v) {
  return read_value(v, static_cast<std::vector<PlaylistEntry>*>(nullptr));
}

template <>
std::expected<DownloadItem, std::string> from_json<DownloadItem>(const Json& v) {
  return read_record<DownloadItem>(v);
}

template <>
std::expected<std::vector<DownloadItem>, std::string> from_json<std::vector<DownloadItem>>(
    const Json& v) {
  // The tree-based way to read the list: it accepts clip objects and unknown keys, which the
  // one-pass reader declines, and its error says what was wrong.
  if (!v.is_array()) return wrong_type(v, "a sequence");
  std::vector<DownloadItem> list;
  list.reserve(v.size());
  for (const auto& entry : v) {
    auto item = from_json<DownloadItem>(entry);
    if (!item) return std::unexpected(item.error());
    list.push_back(std::move(*item));
  }
  return list;
}

// nullopt means that the quick way declined the text, not that the text is bad: a list holding a
// clip object is one that from_json can still read.
std::optional<std::vector<DownloadItem>> read_download_list(std::string_view text) {
  // A stored entry takes over 400 bytes: room for all, with no moves as it grows.
  ListReader<DownloadItem> reader(text.size() / 384);
  // A JSON exception gives the same nullopt as a declined text, so callers have one case to
  // handle.
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  return reader.take();
}

void write_json(JsonWriter& out, const AppSettings& s) { write_record(out, s); }

void write_json(JsonWriter& out, const DownloadOptions& o) { write_record(out, o); }

void write_json(JsonWriter& out, const PlaylistEntry& e) { write_record(out, e); }

void write_json(JsonWriter& out, const VideoPreview& p) { write_record(out, p); }

void write_json(JsonWriter& out, const DownloadItem& d) { write_record(out, d); }

void write_json(JsonWriter& out, const std::vector<DownloadItem>& list) {
  // The span only refers to the vector's items, so nothing is copied.
  write_json(out, std::span<const DownloadItem>(list));
}

void write_json(JsonWriter& out, std::span<const DownloadItem> list) {
  out.begin_array();
  for (const auto& item : list) write_json(out, item);
  out.end_array();
}

void write_json(JsonWriter& out, const InitialAppState& s) {
  out.begin_object();
  out.key("settings");
  write_json(out, s.settings);
  out.key("downloads");
  write_json(out, s.downloads);
  out.field("ytDlpVersion", s.yt_dlp_version);
  out.field("desktopLanguage", s.desktop_language);
  out.key("watches");
  // With no watches to point at, the key still appears with an empty list, so the reader of this
  // state finds an array in either case.
  if (s.watches != nullptr)
    write_json(out, *s.watches);
  else
    out.raw("[]");
  out.end_object();
}

void write_json(JsonWriter& out, const DependencyStatus& s) { write_record(out, s); }

}  // namespace pellora
