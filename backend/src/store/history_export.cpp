// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/history_export.hpp"

#include <fmt/format.h>

#include <ctime>

#include "core/files.hpp"
#include "core/i18n.hpp"

namespace pellora {
namespace {

// Spreadsheets read these first characters as the start of a formula (tab
// and carriage return too, in some of them).
bool begins_like_a_formula(std::string_view cell) {
  return !cell.empty() && (cell.front() == '=' || cell.front() == '+' || cell.front() == '-' ||
                           cell.front() == '@' || cell.front() == '\t' || cell.front() == '\r');
}

// The formula test looks at the bare value, and the apostrophe joins the cell before quoting is
// decided, so the value =A1,B1 is written as "'=A1,B1" with the apostrophe inside the quotes.
void append_cell(std::string& out, std::string_view value) {
  std::string cell;
  if (begins_like_a_formula(value)) cell = "'";
  cell += value;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (const char c : cell) {
    // Inside a quoted cell a quote is doubled, or a reader would take it as the end of the cell:
    // say "hi" becomes "say ""hi""".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_row(std::string& out, std::initializer_list<std::string_view> cells) {
  bool first = true;
  for (const auto cell : cells) {
    if (!first) out += ',';
    first = false;
    append_cell(out, cell);
  }
  out += "\r\n";
}

}  // namespace

std::string iso_8601_utc(std::uint64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r fails when the year does not fit its int, and the date is then an empty string. In
  // the parts, years count from 1900 and months from 0: 1700000000 gives tm_year 123 and tm_mon
  // 10, hence 2023-11.
  if (::gmtime_r(&time, &parts) == nullptr) return "";
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::string history_csv(std::span<const DownloadItem> downloads) {
  std::string out;
  append_row(out, {"Title", "Address", "Status", "File", "Date", "Quality", "Format"});
  for (const auto& item : downloads) {
    // The order must match the heading row above. The cells are views, some of temporary strings
    // such as the date, which live until append_row has copied them.
    append_row(out, {item.title, item.url, item.status.text(), item.file_path.value_or(""),
                     iso_8601_utc(item.downloaded_at), item.quality, item.format});
  }
  return out;
}

std::expected<void, std::string> export_history(const std::filesystem::path& path,
                                                std::span<const DownloadItem> downloads,
                                                std::string_view format) {
  std::string text;
  if (format == "csv")
    text = history_csv(downloads);
  else if (format == "json")
    text = to_json(downloads, Layout::pretty);
  else
    return std::unexpected(tr("Choose json or csv as the export format"));
  // A relative path would depend on the folder the process happens to run in. Both this and an
  // unknown format are refused before anything is written.
  if (!path.is_absolute()) return std::unexpected(tr("Choose a file to export the history to"));
  if (auto written = replace_file(path, text, Durability::durable); !written)
    // Translators: the error that follows stays as the system gives it.
    return std::unexpected(tr("Could not export the history: ") + written.error());
  return {};
}

}  // namespace pellora
