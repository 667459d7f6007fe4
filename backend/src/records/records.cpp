#include "records/records.hpp"

#include <fmt/format.h>

namespace pellora {
namespace {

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

std::unexpected<std::string> wrong_type(const Json& value, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", type_name(value), expected));
}

// One field reader per JSON type of the records.
std::expected<bool, std::string> read_bool(const Json& v) {
  if (!v.is_boolean()) return wrong_type(v, "a boolean");
  return v.get<bool>();
}

std::expected<std::string, std::string> read_string(const Json& v) {
  if (!v.is_string()) return wrong_type(v, "a string");
  return v.get_ref<const std::string&>();
}

std::expected<std::optional<std::string>, std::string> read_optional_string(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return read_string(v);
}

std::expected<std::uint64_t, std::string> read_u64(const Json& v) {
  if (!v.is_number_unsigned()) return wrong_type(v, "a non-negative integer");
  return v.get<std::uint64_t>();
}

std::expected<std::optional<std::uint64_t>, std::string> read_optional_u64(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return read_u64(v);
}

std::expected<std::optional<double>, std::string> read_optional_number(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) return wrong_type(v, "a number");
  return v.get<double>();
}

std::expected<std::vector<std::string>, std::string> read_strings(const Json& v) {
  if (!v.is_array()) return wrong_type(v, "a list of strings");
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& item : v) {
    auto text = read_string(item);
    if (!text) return std::unexpected(text.error());
    list.push_back(std::move(*text));
  }
  return list;
}

// Reads the fields of one object: `required` fails on an absent key,
// `optional` leaves the default in place.
class Fields {
 public:
  explicit Fields(const Json& object) : object_(object) {}

  template <class T, class Reader>
  void required(const char* key, T& target, Reader read) {
    if (!error_.empty()) return;
    auto it = object_.find(key);
    if (it == object_.end()) {
      error_ = fmt::format("missing field `{}`", key);
      return;
    }
    assign(key, *it, target, read);
  }

  template <class T, class Reader>
  void optional(const char* key, T& target, Reader read) {
    if (!error_.empty()) return;
    auto it = object_.find(key);
    if (it != object_.end()) assign(key, *it, target, read);
  }

  template <class T>
  std::expected<T, std::string> finish(T&& value) {
    if (!error_.empty()) return std::unexpected(error_);
    return std::move(value);
  }

 private:
  template <class T, class Reader>
  void assign(const char* key, const Json& value, T& target, Reader read) {
    auto result = read(value);
    if (result)
      target = std::move(*result);
    else
      error_ = fmt::format("{} at field `{}`", result.error(), key);
  }

  const Json& object_;
  std::string error_;
};

std::unexpected<std::string> not_an_object(const Json& value, std::string_view record) {
  return wrong_type(value, fmt::format("struct {}", record));
}

}  // namespace

std::string default_cookie_browser() { return "chrome"; }

template <>
std::expected<bool, std::string> from_json<bool>(const Json& v) {
  return read_bool(v);
}

template <>
std::expected<std::string, std::string> from_json<std::string>(const Json& v) {
  return read_string(v);
}

template <>
std::expected<AppSettings, std::string> from_json<AppSettings>(const Json& v) {
  if (!v.is_object()) return not_an_object(v, "AppSettings");
  AppSettings s;
  Fields f(v);
  f.required("alwaysCheckUpdates", s.always_check_updates, read_bool);
  f.required("saveDirectory", s.save_directory, read_string);
  f.optional("useBrowserCookies", s.use_browser_cookies, read_bool);
  f.optional("cookieBrowser", s.cookie_browser, read_string);
  return f.finish(std::move(s));
}

template <>
std::expected<DownloadOptions, std::string> from_json<DownloadOptions>(const Json& v) {
  if (!v.is_object()) return not_an_object(v, "DownloadOptions");
  DownloadOptions o;
  Fields f(v);
  f.required("quality", o.quality, read_string);
  f.required("format", o.format, read_string);
  return f.finish(std::move(o));
}

template <>
std::expected<VideoPreview, std::string> from_json<VideoPreview>(const Json& v) {
  if (!v.is_object()) return not_an_object(v, "VideoPreview");
  VideoPreview p;
  Fields f(v);
  f.required("title", p.title, read_string);
  f.optional("thumbnailUrl", p.thumbnail_url, read_optional_string);
  f.optional("duration", p.duration, read_optional_u64);
  f.required("supportedQualities", p.supported_qualities, read_strings);
  f.required("supportedFormats", p.supported_formats, read_strings);
  return f.finish(std::move(p));
}

template <>
std::expected<DownloadItem, std::string> from_json<DownloadItem>(const Json& v) {
  if (!v.is_object()) return not_an_object(v, "DownloadItem");
  DownloadItem d;
  Fields f(v);
  f.required("id", d.id, read_string);
  f.required("url", d.url, read_string);
  f.required("title", d.title, read_string);
  f.optional("filePath", d.file_path, read_optional_string);
  f.required("status", d.status, read_string);
  f.optional("error", d.error, read_optional_string);
  f.required("downloadedAt", d.downloaded_at, read_u64);
  f.optional("thumbnailUrl", d.thumbnail_url, read_optional_string);
  f.optional("quality", d.quality, read_string);
  f.optional("format", d.format, read_string);
  f.optional("progress", d.progress, read_optional_number);
  return f.finish(std::move(d));
}

template <>
std::expected<std::vector<DownloadItem>, std::string> from_json<std::vector<DownloadItem>>(
    const Json& v) {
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

void write_json(JsonWriter& out, const AppSettings& s) {
  out.begin_object();
  out.field("alwaysCheckUpdates", s.always_check_updates);
  out.field("saveDirectory", s.save_directory);
  out.field("useBrowserCookies", s.use_browser_cookies);
  out.field("cookieBrowser", s.cookie_browser);
  out.end_object();
}

void write_json(JsonWriter& out, const DownloadOptions& o) {
  out.begin_object();
  out.field("quality", o.quality);
  out.field("format", o.format);
  out.end_object();
}

void write_json(JsonWriter& out, const VideoPreview& p) {
  out.begin_object();
  out.field("title", p.title);
  out.field("thumbnailUrl", p.thumbnail_url);
  out.field("duration", p.duration);
  out.field("supportedQualities", p.supported_qualities);
  out.field("supportedFormats", p.supported_formats);
  out.end_object();
}

void write_json(JsonWriter& out, const DownloadItem& d) {
  out.begin_object();
  out.field("id", d.id);
  out.field("url", d.url);
  out.field("title", d.title);
  out.field("filePath", d.file_path);
  out.field("status", d.status);
  out.field("error", d.error);
  out.field("downloadedAt", d.downloaded_at);
  out.field("thumbnailUrl", d.thumbnail_url);
  out.field("quality", d.quality);
  out.field("format", d.format);
  out.field("progress", d.progress);
  out.end_object();
}

void write_json(JsonWriter& out, const std::vector<DownloadItem>& list) {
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
  out.end_object();
}

void write_json(JsonWriter& out, const DependencyStatus& s) {
  out.begin_object();
  out.field("installed", s.installed);
  out.field("version", s.version);
  out.field("installGuide", s.install_guide);
  out.end_object();
}

}  // namespace pellora
