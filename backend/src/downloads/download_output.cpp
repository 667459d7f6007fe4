// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download_output.hpp"

#include <charconv>
#include <cmath>

#include "core/json_text.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace pellora {

void CollectedOutput::append_line(std::string_view line) {
  if (!trim(line).empty()) last_line_ = text_.size();
  text_.append(line);
  text_.push_back('\n');
  if (text_.size() <= 2 * keep_) return;
  // Only the last non-blank line is ever read: keep whole lines of the tail,
  // and that line whole even when it is longer than the tail. Blank lines
  // after it can go then, so that they cannot pile up behind it.
  std::size_t cut = text_.find('\n', text_.size() - keep_ - 1) + 1;
  if (last_line_ != std::string::npos && last_line_ < cut) {
    cut = last_line_;
    text_.resize(text_.find('\n', last_line_) + 1);
  }
  text_.erase(0, cut);
  if (last_line_ != std::string::npos) last_line_ -= cut;
}

namespace {

// Digits with an optional fraction and exponent; at least one digit before the exponent.
bool is_decimal(std::string_view s) {
  std::size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

// A JSON string line ("…%(title)j") decoded, with the probe's reader: a
// lone surrogate escape becomes U+FFFD. Anything else as it stands.
std::string json_string_or_raw(std::string_view rest) {
  if (auto value = parse_json_text(rest); value && value->is_string())
    return value->get<std::string>();
  return std::string(rest);
}

// yt-dlp writes "NA" for a figure it does not know.
std::optional<double> known_figure(std::string_view text) {
  auto value = parse_progress(text);
  if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> parse_progress(std::string_view text) {
  text = trim(text);
  while (text.ends_with('%')) text.remove_suffix(1);
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value;
  if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
    value = HUGE_VAL;
  } else if (equals_ignoring_ascii_case(text, "nan")) {
    value = std::nan("");
  } else if (is_decimal(text)) {
    // from_chars ignores the locale, which the window's toolkit may have set.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // Beyond double's range: a huge number is infinite, a tiny one zero, not an error.
      auto exponent_at = text.find_first_of("eE");
      bool tiny =
          exponent_at != std::string_view::npos && text.substr(exponent_at + 1).starts_with('-');
      value = tiny ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return negative ? -value : value;
}

void handle_download_line(DownloadItem& record, OutputStream stream, std::string_view line,
                          CollectedOutput& output, const RecordUpdate& update) {
  if (stream != OutputStream::out) {
    output.append_line(line);
    return;
  }
  if (line.starts_with(kTitleMarker)) {
    record.title = json_string_or_raw(line.substr(kTitleMarker.size()));
  } else if (line.starts_with(kPathMarker)) {
    record.file_path = json_string_or_raw(line.substr(kPathMarker.size()));
  } else if (line.starts_with(kProgressMarker)) {
    // "<percent>|<speed>|<eta>"; older lines hold the percentage alone.
    std::string_view rest = line.substr(kProgressMarker.size());
    std::string_view percent = rest.substr(0, rest.find('|'));
    if (percent.size() < rest.size()) {
      std::string_view figures = rest.substr(percent.size() + 1);
      std::string_view speed = figures.substr(0, figures.find('|'));
      std::string_view eta = speed.size() < figures.size() ? figures.substr(speed.size() + 1) : "";
      DownloadItem::Transfer transfer{.speed = known_figure(speed), .eta = std::nullopt};
      if (auto seconds = known_figure(eta); seconds && *seconds < 1e15)
        transfer.eta = static_cast<std::uint64_t>(std::llround(*seconds));
      record.transfer = transfer;
    }
    if (auto value = parse_progress(percent)) {
      double rounded = std::round(*value * 10.0) / 10.0;
      if (!record.progress || *record.progress != rounded) {
        record.progress = rounded;
        update(record);
      }
    }
  }
  output.append_line(line);
}

}  // namespace pellora
