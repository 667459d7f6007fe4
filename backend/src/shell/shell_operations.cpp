// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/shell_operations.hpp"

#include <fmt/format.h>

#include "shell/close_guard.hpp"
#include "shell/opener.hpp"

namespace pellora {

namespace {

// Turns an operation named by the page into an action on the window, a file or a web address, and
// settles the reply. run_shell_operation resolves the name, refuses when the window is gone, then
// switches. Window operations reply at once; opening and revealing pass on a callback that replies
// with the outcome.
void answer(const Reply& reply, std::expected<void, std::string> outcome) {
  if (outcome)
    reply->finish(reply_null());
  else
    reply->finish(std::unexpected(outcome.error()));
}

}  // namespace

void run_shell_operation(const ShellRequest& request, GtkWindow* window, WindowDrag& drag,
                         DownloadList& history, Reply reply) {
  auto operation = find_shell_operation(request.operation);
  if (!operation) return reply->finish(std::unexpected(operation.error()));
  // Captures by reference, so it may only run during this call. A missing or unfit argument is
  // answered here and `then` is not run.
  auto with_text = [&](std::string_view key, auto then) {
    auto text = text_argument(request, key);
    if (!text) return reply->finish(std::unexpected(text.error()));
    then(*text);
  };
  // Holds its own copy of the reply, since the outcome may come after this function has returned.
  auto answer_later = [reply](std::expected<void, std::string> outcome) {
    answer(reply, std::move(outcome));
  };
  if (window == nullptr) return reply->finish(std::unexpected("The window is gone"));

  switch (*operation) {
    case ShellOperation::close_window:
      // Replies first, because closing can take away the page that waits for the answer.
      reply->finish(reply_null());
      CloseGuard::close_confirmed(window);
      return;
    case ShellOperation::minimize_window:
      gtk_window_iconify(window);
      return reply->finish(reply_null());
    case ShellOperation::toggle_maximize:
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      return reply->finish(reply_null());
    case ShellOperation::start_dragging:
      return answer(reply, drag.begin(window));
    case ShellOperation::open_path:
      return with_text(
          "path", [&](const std::string& path) { open_path(history, path, answer_later, window); });
    case ShellOperation::open_url:
    case ShellOperation::open_page:
      return with_text("url", [&](const std::string& url) {
        // Other kinds of address are refused before anything is opened.
        if (!is_web_page_url(url))
          return reply->finish(std::unexpected(
              fmt::format("Operation {} is not allowed for this address", request.operation)));
        open_web_page(url, answer_later);
      });
    case ShellOperation::reveal_item:
      return with_text("path", [&](const std::string& path) {
        reveal_item(history, path, answer_later, window);
      });
  }
}

}  // namespace pellora
