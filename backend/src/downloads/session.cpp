// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/session.hpp"

#include "downloads/download_control.hpp"
#include "downloads/download_engine.hpp"
#include "downloads/download_records.hpp"
#include "downloads/removals.hpp"
#include "downloads/watches.hpp"
#include "store/data_folder_claim.hpp"

namespace pellora::downloads {

std::expected<Session, std::string> open_session(const std::filesystem::path& data_dir) {
  auto claim = claim_data_folder(data_dir);
  if (!claim) return std::unexpected(claim.error());
  return Session{std::move(*claim), create_state(data_dir)};
}

void continue_queue(const Services& services) {
  // No thread to spare: the next download that ends starts them instead.
  (void)services.runtime->try_spawn_blocking([services] { start_waiting(services); });
}

void shut_down(AppState& state) {
  // A download waiting for the network stays failed, with its kind.
  state.retries->close();
  stop_all_downloads(state);
  stop_listings(state);
  // A quit ends the Undo time: the removals stand, and partial files go now.
  state.removals->close();
  expire_removals(state, /*everything=*/true);
  flush_download_progress(*state.downloads, state.data_dir);
  report_running(state);
}

}  // namespace pellora::downloads
