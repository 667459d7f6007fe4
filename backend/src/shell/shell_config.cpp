// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/shell_config.hpp"

namespace pellora {

std::expected<ShellConfig, std::string> embedded_shell_config(AssetTable assets) {
  ShellConfig config;
  config.assets = assets;
  config.bridge_script = bridge_script();
  const Asset* index = find_asset(assets, "/index.html");
  if (index == nullptr) return std::unexpected("the embedded page has no index.html");
  // Only success matters here; the unpacked page is dropped.
  if (auto page = decompress_asset(*index); !page) return std::unexpected(page.error());
  return config;
}

}  // namespace pellora
