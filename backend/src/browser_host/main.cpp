// SPDX-License-Identifier: GPL-3.0-or-later
// pellora-browser-host: the browsers' native messaging host. Each message
// {"url": "..."} is checked and handed to Pellora as `pellora URL` would
// hand it, and answered {"ok": true} or {"error": "..."}. Nothing in a
// message is ever run or used as a path.
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <system_error>

#include "browser_host/handover.hpp"
#include "browser_host/native_messages.hpp"
#include "core/i18n.hpp"
#include "store/store.hpp"

namespace {

// `pellora` beside this program, wherever both were installed.
std::filesystem::path pellora_program() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "pellora";
  return self.parent_path() / "pellora";
}

}  // namespace

int main() {
  using namespace pellora;
  // A browser that goes away before the answer is written ends nothing else.
  std::signal(SIGPIPE, SIG_IGN);
  setlocale(LC_ALL, "");
  start_translations();
  if (const auto folder = data_folder(); !folder.empty())
    use_language(load_settings(folder).language);
  const auto program = pellora_program();
  for (;;) {
    auto message = read_message(STDIN_FILENO);
    if (!message) {
      write_message(STDOUT_FILENO, answer(std::unexpected(message.error())));
      return 1;
    }
    if (!*message) return 0;
    auto address = requested_address(**message);
    auto outcome = address ? hand_to_pellora(*address, program)
                           : std::expected<void, std::string>(std::unexpected(address.error()));
    if (!write_message(STDOUT_FILENO, answer(outcome))) return 1;
  }
}
