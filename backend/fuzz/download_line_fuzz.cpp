// SPDX-License-Identifier: GPL-3.0-or-later
// A run's output, line by line, through the line handler: the record changes
// only as the markers on standard output say, every progress change (and
// only a change) is announced with the whole record, a line of the error
// stream (one that begins with "\x1e", which is dropped) changes nothing,
// and the bounded collected output yields the same error line as the whole
// output would.
#include <cmath>

#include "downloads/download_records.hpp"
#include "fuzz_support.hpp"
#include "support/items.hpp"
#include "tools/yt_dlp.hpp"

using namespace pellora;

namespace {

bool same_progress(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return *a == *b || (std::isnan(*a) && std::isnan(*b));
}

bool same_record(const DownloadItem& a, const DownloadItem& b) {
  auto a2 = a, b2 = b;
  a2.progress.reset();
  b2.progress.reset();
  return a2 == b2 && same_progress(a.progress, b.progress);
}

DownloadItem fresh_record() {
  return testing::download_item("1700000000-42")
      .url("https://example.invalid/watch?v=1")
      .title("Provisional")
      .downloaded_at(1700000000);
}

// Marks a line of the error stream in the input.
constexpr char kErrorStreamTag = '\x1e';

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  DownloadItem record = fresh_record();
  // A small bound, so that inputs of a few lines already exercise the cut.
  CollectedOutput output(48);
  std::string whole;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const bool error_stream = line.starts_with(kErrorStreamTag);
    if (error_stream) line.remove_prefix(1);
    const OutputStream stream = error_stream ? OutputStream::err : OutputStream::out;

    DownloadItem before = record;
    int updates = 0;
    handle_download_line(record, stream, line, output, [&](const DownloadItem& sent) {
      ++updates;
      fuzz::check(same_record(sent, record), "update carries another record than the worker's");
    });
    whole.append(line).push_back('\n');

    fuzz::check(record.id == before.id && record.url == before.url &&
                    record.status == before.status && record.error == before.error &&
                    record.downloaded_at == before.downloaded_at,
                "a line changed a field no marker sets");
    if (error_stream) {
      fuzz::check(same_record(record, before) && updates == 0, "an error line changed the record");
      continue;
    }
    bool progress_line = line.starts_with(kProgressMarker);
    // The percentage is the marker's first field; speed and time left follow after '|'.
    auto fields = progress_line ? line.substr(kProgressMarker.size()) : std::string_view{};
    auto parsed = progress_line ? parse_progress(fields.substr(0, fields.find('|'))) : std::nullopt;
    if (parsed) {
      double rounded = std::round(*parsed * 10.0) / 10.0;
      // A NaN never equals the stored value, so it is announced every time.
      bool changes = !before.progress || *before.progress != rounded;
      fuzz::check(updates == (changes ? 1 : 0), "updates do not follow progress changes");
      fuzz::check(same_progress(record.progress, rounded), "progress is not the rounded value");
      if (std::isfinite(rounded))
        fuzz::check(std::round(rounded * 10.0) / 10.0 == rounded, "rounding is not stable");
    } else {
      fuzz::check(updates == 0, "update without a progress value");
    }
    if (!line.starts_with(kTitleMarker)) fuzz::check(record.title == before.title, "title moved");
    if (!line.starts_with(kPathMarker))
      fuzz::check(record.file_path == before.file_path, "file path moved");
    if (!progress_line)
      fuzz::check(same_progress(record.progress, before.progress), "progress moved");
  }
  fuzz::check(last_meaningful_line(output.text()) == last_meaningful_line(whole),
              "collected output lost the error line");
  return 0;
}
