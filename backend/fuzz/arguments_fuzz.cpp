// SPDX-License-Identifier: GPL-3.0-or-later
// Command argument objects as the page sends them: every record and every
// plain value a command reads, by key, through Args. Whatever reads must
// write and read back to the same value; every refusal is one line.
#include <cmath>

#include "commands/dispatcher.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "fuzz_support.hpp"
#include "records/records.hpp"

using namespace pellora;

namespace {

void check_error(const std::string& error) {
  fuzz::check(!error.empty(), "empty error text");
  fuzz::check(error.find('\n') == std::string::npos, "error text is not one line: " + error);
}

template <class T>
T as_written(T value) {
  return value;
}
template <>
DownloadItem as_written(DownloadItem item) {
  if (item.progress && !std::isfinite(*item.progress)) item.progress.reset();
  return item;
}

template <class T>
void check_record(const Args& args, std::string_view key) {
  auto value = args.optional<T>(key);
  if (!value) return check_error(value.error());
  if (!*value) return;
  auto text = to_json(**value);
  auto json = parse_json_strict(text);
  if (!json) fuzz::fail("written record does not parse: " + json.error());
  auto again = from_json<T>(*json);
  if (!again) fuzz::fail("written record does not read: " + again.error());
  fuzz::check(*again == as_written(**value), "record changed in a round trip");
}

template <class T>
void check_value(const Args& args, std::string_view key) {
  auto value = args.required<T>(key);
  if (!value) check_error(value.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  auto json = parse_json_strict(text);
  if (!json) return 0;
  // The keys the commands read, and the record read from the whole object.
  Json object = *json;
  Args args("fuzz", Json::object({{"whole", *json}}));
  Args fields("fuzz", std::move(object));
  check_record<AppSettings>(args, "whole");
  check_record<DownloadOptions>(args, "whole");
  check_record<VideoPreview>(args, "whole");
  check_record<DownloadItem>(args, "whole");
  check_record<AppSettings>(fields, "settings");
  check_record<DownloadOptions>(fields, "options");
  check_record<VideoPreview>(fields, "preview");
  for (auto key : {"id", "url", "ids"}) check_value<std::string>(fields, key);
  check_value<bool>(fields, "checkForUpdate");
  return 0;
}
