// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/process.hpp"
#include "records/records.hpp"

// What a running yt-dlp prints, read line by line into its record.
namespace pellora {

inline constexpr std::string_view kProgressMarker = "__PELLORA_PROGRESS__";
inline constexpr std::string_view kTitleMarker = "__PELLORA_TITLE__";
inline constexpr std::string_view kPathMarker = "__PELLORA_PATH__";

// A run's output, kept only as far back as its error line can reach: the
// tail of a chatty hours-long run, cut at a line boundary.
class CollectedOutput {
 public:
  explicit CollectedOutput(std::size_t keep = 64 * 1024) : keep_(keep) {}
  void append_line(std::string_view line);
  const std::string& text() const { return text_; }

 private:
  std::size_t keep_;
  std::string text_;
  std::size_t last_line_ = std::string::npos;  // where the last non-blank line starts
};

// The percentage of a progress line ("  45.25 %%" -> 45.25), before rounding.
std::optional<double> parse_progress(std::string_view text);

using RecordUpdate = std::function<void(const DownloadItem&)>;

// Applies one output line of a running download to the worker's record.
// Markers count only on standard output, where the command line asks for
// them; yt-dlp's error stream repeats remote text (an address, a title)
// that may hold a line break, so a line there is only collected.
void handle_download_line(DownloadItem& record, OutputStream stream, std::string_view line,
                          CollectedOutput& output, const RecordUpdate& update);

}  // namespace pellora
