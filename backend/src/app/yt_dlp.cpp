/*
 * Locates the yt-dlp copy in the data folder, asks it for its version and condenses its error
 * output to one line.
 */
#include "app/yt_dlp.hpp"

#include "core/files.hpp"
#include "core/process.hpp"
#include "core/utf8.hpp"

namespace pellora {

std::filesystem::path managed_yt_dlp_path(const std::filesystem::path& data_dir) {
  return data_dir / kYtDlpFile;
}

// A failed start or an unsuccessful exit gives nothing, but a successful run that prints nothing
// gives an empty string.
std::optional<std::string> installed_version(const std::filesystem::path& path) {
  if (!path_exists(path)) return std::nullopt;
  auto run = run_captured(path, {"--version"});
  if (!run || !run->status.success()) return std::nullopt;
  return std::string(trim(decode_utf8_lossy(run->out)));
}

// Scans backwards from the end. For "ERROR: x\n\n" end goes 10, 9, 8; the first two lines are
// empty, and the third gives "x".
std::string last_meaningful_line(std::string_view text) {
  // Blank lines are skipped, so a "\r" before "\n" and a final "\n" need no
  // special case: trimming removes them.
  std::string_view chosen;
  std::size_t end = text.size();
  for (;;) {
    // At end 0, end - 1 would wrap round and search the whole text again, so a text of blank lines
    // starting with "\n" would never finish.
    std::size_t start = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    std::size_t begin = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = trim(text.substr(begin, end - begin));
    if (!line.empty()) {
      chosen = line;
      break;
    }
    if (start == std::string_view::npos) break;
    end = start;
  }
  if (chosen.empty()) return "yt-dlp could not download this video";
  while (chosen.starts_with("ERROR: ")) chosen.remove_prefix(7);
  return std::string(chosen);
}

}  // namespace pellora
