// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"

namespace pellora {

// What the page's script sends through the one message handler.
struct InvokeRequest {
  std::string command;
  Json args;  // always an object
};
struct ShellRequest {
  std::string operation;
  Json args;  // always an object
};
// The page listens for an event for the first time.
struct ListenRequest {
  std::string event;
};
using BridgeRequest = std::variant<InvokeRequest, ShellRequest, ListenRequest>;

std::expected<BridgeRequest, std::string> parse_bridge_message(std::string_view text);

// The shell operations granted to the page; every other name is refused.
enum class ShellOperation {
  close_window,
  minimize_window,
  toggle_maximize,
  start_dragging,
  open_path,
  open_url,
  open_page,
  reveal_item,
};

std::expected<ShellOperation, std::string> find_shell_operation(std::string_view name);

// A text argument of a shell operation.
std::expected<std::string, std::string> text_argument(const ShellRequest& request,
                                                      std::string_view key);

// The addresses the page may hand to the desktop, a web page's: http or
// https only.
bool is_web_page_url(std::string_view url);

// Whether the address belongs to the page's own scheme and origin.
inline constexpr std::string_view kAppScheme = "pellora";
inline constexpr std::string_view kAppOrigin = "pellora://app";
bool is_app_uri(std::string_view uri);

}  // namespace pellora
