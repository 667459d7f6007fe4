#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/files.hpp"
#include "downloads/app_state.hpp"

namespace pellora {

inline constexpr std::string_view kProgressMarker = "__PELLORA_PROGRESS__";
inline constexpr std::string_view kTitleMarker = "__PELLORA_TITLE__";
inline constexpr std::string_view kPathMarker = "__PELLORA_PATH__";
inline constexpr std::string_view kDownloadUpdated = "download-updated";

std::uint64_t unix_timestamp();
std::uint64_t unique_suffix();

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
void handle_download_line(DownloadItem& record, std::string_view line, CollectedOutput& output,
                          const RecordUpdate& update);

// The first entry with this id, or nullptr.
DownloadItem* find_download(std::vector<DownloadItem>& downloads, std::string_view id);

// The event payload: the record's JSON form, and for a running download its
// live figures as "speed" and "eta" (each a number or null).
std::string download_event_json(const DownloadItem& record);

// Stores the record in the history, rewrites the file, then tells the page.
// A record no longer in the history is dropped unannounced, and a running
// step never overwrites a stored record that has stopped.
void update_download_record(DownloadList& downloads, const std::filesystem::path& data_dir,
                            EventSink& events, DownloadItem record,
                            Durability durability = Durability::durable);

// A change of progress alone: stored and told to the page at once; the file
// is rewritten, outside the lock and without a sync, at most once a
// second across all downloads. What waits goes out with the next write.
void update_download_progress(DownloadList& downloads, const std::filesystem::path& data_dir,
                              EventSink& events, DownloadItem record);

// Writes progress still waiting for the file (at exit). Returns at once when none waits.
void flush_download_progress(DownloadList& downloads, const std::filesystem::path& data_dir);

inline constexpr std::chrono::milliseconds kProgressWriteInterval{1000};

}  // namespace pellora
