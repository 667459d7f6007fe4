// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/data_folder_claim.hpp"

#include <fmt/format.h>

#include "core/i18n.hpp"

namespace pellora {

std::expected<ExclusiveClaim, std::string> claim_data_folder(
    const std::filesystem::path& data_dir) {
  if (data_dir.empty())
    return std::unexpected(
        // Translators: HOME and XDG_DATA_HOME are the names of environment variables.
        tr("Pellora has no folder for its data: set HOME or XDG_DATA_HOME to a folder of yours"));
  // One folder reached by two spellings (a symbolic link, "..") is one claim.
  std::error_code error;
  auto folder = std::filesystem::weakly_canonical(data_dir, error);
  if (error) folder = data_dir.lexically_normal();
  auto claim = ExclusiveClaim::take(folder.native());
  if (!claim && claim.error() == ExclusiveClaim::kTaken)
    // Translators: {} is the folder where Pellora keeps its data.
    return std::unexpected(fmt::format(
        fmt::runtime(tr("Pellora is already running with the data folder {}")), data_dir.string()));
  if (!claim)
    // Translators: the error that follows stays as yt-dlp or the system gives it.
    return std::unexpected(tr("Pellora cannot tell whether it is already running: ") +
                           claim.error());
  return claim;
}

}  // namespace pellora
