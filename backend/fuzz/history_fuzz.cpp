// SPDX-License-Identifier: GPL-3.0-or-later
// The history file as start-up reads it: strict JSON, then a list of records,
// or in one pass, which must read the same list or decline.
// Whatever reads must write back in both layouts and read again to the same list.
#include <cmath>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "fuzz_support.hpp"
#include "records/records.hpp"

using namespace pellora;

namespace {

// The written form of a progress that is not finite is null.
std::vector<DownloadItem> as_written(std::vector<DownloadItem> list) {
  for (auto& item : list)
    if (item.progress && !std::isfinite(*item.progress)) item.progress.reset();
  return list;
}

void check_round_trip(const std::vector<DownloadItem>& list, Layout layout) {
  auto text = to_json(list, layout);
  fuzz::check(is_valid_utf8(text), "written history is not UTF-8");
  auto json = parse_json_strict(text);
  if (!json) fuzz::fail("written history does not parse: " + json.error());
  auto again = from_json<std::vector<DownloadItem>>(*json);
  if (!again) fuzz::fail("written history does not read: " + again.error());
  fuzz::check(*again == as_written(list), "history changed in a round trip");
  fuzz::check(to_json(*again, layout) == text, "second write differs from the first");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  auto quick = read_download_list(text);
  auto json = parse_json_strict(text);
  if (!json) {
    fuzz::check(!quick, "the one-pass reader took a text the strict parse refuses");
    return 0;
  }
  auto list = from_json<std::vector<DownloadItem>>(*json);
  if (quick) {
    fuzz::check(list.has_value(), "the one-pass reader took a list the full reader refuses");
    fuzz::check(*quick == *list, "the one-pass reader read a different list");
  }
  if (!list) {
    fuzz::check(!list.error().empty() && list.error().find('\n') == std::string::npos,
                "read error is not one line");
    return 0;
  }
  check_round_trip(*list, Layout::pretty);
  check_round_trip(*list, Layout::compact);
  return 0;
}
