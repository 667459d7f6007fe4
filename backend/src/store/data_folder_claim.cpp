// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/data_folder_claim.hpp"

namespace pellora {

std::expected<ExclusiveClaim, std::string> claim_data_folder(
    const std::filesystem::path& data_dir) {
  if (data_dir.empty())
    return std::unexpected(
        "Pellora has no folder for its data: set HOME or XDG_DATA_HOME to a folder of yours");
  // One folder reached by two spellings (a symbolic link, "..") is one claim.
  std::error_code error;
  auto folder = std::filesystem::weakly_canonical(data_dir, error);
  if (error) folder = data_dir.lexically_normal();
  auto claim = ExclusiveClaim::take(folder.native());
  if (!claim && claim.error() == ExclusiveClaim::kTaken)
    return std::unexpected("Pellora is already running with the data folder " + data_dir.string());
  if (!claim)
    return std::unexpected("Pellora cannot tell whether it is already running: " + claim.error());
  return claim;
}

}  // namespace pellora
