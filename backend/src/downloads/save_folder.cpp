// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/save_folder.hpp"

#include "core/utf8.hpp"

namespace pellora {
namespace {

constexpr std::size_t kMostFolderBytes = 180;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string safe_folder_name(std::string_view title) {
  std::string name;
  for (char c : decode_utf8_lossy(title)) {
    if (c == '/')
      name.push_back('_');
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      name.push_back(' ');  // a line break from a title is no part of a name
    else
      name.push_back(c);
  }
  // A leading dot would hide the folder, and "." or ".." are no folders.
  std::string_view kept = name;
  for (kept = trim(kept); kept.starts_with('.'); kept = trim(kept))
    while (kept.starts_with('.')) kept.remove_prefix(1);
  if (kept.size() > kMostFolderBytes) {
    std::size_t end = kMostFolderBytes;
    while (end > 0 && is_continuation_byte(kept[end])) --end;
    kept = kept.substr(0, end);
  }
  kept = trim(kept);
  if (kept.empty()) return "Playlist";
  return std::string(kept);
}

std::filesystem::path download_folder(const AppSettings& settings,
                                      const std::optional<std::string>& subfolder) {
  std::filesystem::path folder(settings.save_directory);
  // The history file is read back too: a name stored there is made safe again.
  if (subfolder && !subfolder->empty()) folder /= safe_folder_name(*subfolder);
  return folder;
}

}  // namespace pellora
