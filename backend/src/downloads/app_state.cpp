#include "downloads/app_state.hpp"

#include "store/store.hpp"

namespace pellora {

std::shared_ptr<AppState> create_state() { return create_state(data_folder()); }

std::shared_ptr<AppState> create_state(const std::filesystem::path& data_dir) {
  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  *state->downloads->lock() = read_history(data_dir);
  return state;
}

}  // namespace pellora
