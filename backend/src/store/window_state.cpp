// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/window_state.hpp"

#include "core/files.hpp"
#include "core/json.hpp"

namespace pellora {

// Beyond this no screen is tall: a larger number is a damaged file.
constexpr int kTallest = 32767;

// Parsing without exceptions turns damaged text into a discarded value, which is not an object, so
// it ends as nothing, just like a missing key or a fraction such as 600.5.
std::optional<int> load_window_height(const std::filesystem::path& data_dir) {
  auto text = read_file(data_dir / kWindowStateFile);
  if (!text) return std::nullopt;
  auto state = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!state.is_object()) return std::nullopt;
  auto height = state.find("height");
  if (height == state.end() || !height->is_number_integer()) return std::nullopt;
  auto value = height->get<std::int64_t>();
  // The range is tested on the 64-bit value, before the cast: 4294967896 is refused here, where
  // narrowing it first would give 600.
  if (value <= 0 || value > kTallest) return std::nullopt;
  return static_cast<int>(value);
}

std::expected<void, std::string> save_window_height(const std::filesystem::path& data_dir,
                                                    int height) {
  if (auto made = create_private_folder(data_dir); !made) return made;
  Json state = {{"height", height}};
  return replace_file(data_dir / kWindowStateFile, state.dump(2) + "\n", Durability::relaxed);
}

}  // namespace pellora
