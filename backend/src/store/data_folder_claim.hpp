// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/claim.hpp"

namespace pellora {

// Every Pellora process holds this for its whole life, so that two never
// keep the same history in memory and overwrite each other's file. The
// folder need not exist yet; an empty path (no folder of the user's own) is
// refused. The error is the one line the user reads.
std::expected<ExclusiveClaim, std::string> claim_data_folder(const std::filesystem::path& data_dir);

}  // namespace pellora
