// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/bridge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "core/text.hpp"

namespace pellora {

namespace {

// Turns the JSON text of a bridge message into a typed request and holds the checks for what such
// a request asks. parse_bridge_message picks the request type by `kind`; for a shell request,
// find_shell_operation maps the operation's name to an enum value and text_argument takes strings
// out of its args. Failures in these steps come back as error text. The two address tests at the
// end look at the text alone.
std::expected<Json, std::string> object_member(const Json& message, std::string_view key) {
  auto it = message.find(key);
  if (it == message.end() || it->is_null()) return Json::object();
  if (!it->is_object())
    return std::unexpected(fmt::format("Invalid bridge message: `{}` is not an object", key));
  return *it;
}

std::expected<std::string, std::string> text_member(const Json& message, std::string_view key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string())
    return std::unexpected(fmt::format("Invalid bridge message: `{}` is not a string", key));
  return it->get<std::string>();
}

}  // namespace

std::expected<BridgeRequest, std::string> parse_bridge_message(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected("Invalid bridge message: " + parsed.error());
  const Json& message = *parsed;
  if (!message.is_object()) return std::unexpected("Invalid bridge message: not an object");
  auto kind = text_member(message, "kind");
  if (!kind) return std::unexpected(kind.error());
  // Checked before the kind is looked at, so a "listen" message whose `args` is a list is refused
  // too, though its request carries none. Absent or null `args` become an empty object.
  auto args = object_member(message, "args");
  if (!args) return std::unexpected(args.error());

  if (*kind == "invoke") {
    auto command = text_member(message, "command");
    if (!command) return std::unexpected(command.error());
    return InvokeRequest{std::move(*command), std::move(*args)};
  }
  if (*kind == "listen") {
    auto event = text_member(message, "event");
    if (!event) return std::unexpected(event.error());
    return ListenRequest{std::move(*event)};
  }
  if (*kind == "shell") {
    auto operation = text_member(message, "operation");
    if (!operation) return std::unexpected(operation.error());
    return ShellRequest{std::move(*operation), std::move(*args)};
  }
  return std::unexpected(fmt::format("Invalid bridge message: unknown kind `{}`", *kind));
}

// Names are compared exactly, so "window.Close" is refused. A new operation needs an entry in this
// table, with the array's size raised to match.
std::expected<ShellOperation, std::string> find_shell_operation(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ShellOperation>, 8> kGranted = {{
      {"window.close", ShellOperation::close_window},
      {"window.minimize", ShellOperation::minimize_window},
      {"window.toggleMaximize", ShellOperation::toggle_maximize},
      {"window.startDragging", ShellOperation::start_dragging},
      {"opener.openPath", ShellOperation::open_path},
      {"opener.openUrl", ShellOperation::open_url},
      {"opener.openPage", ShellOperation::open_page},
      {"opener.revealItem", ShellOperation::reveal_item},
  }};
  for (const auto& [granted, operation] : kGranted)
    if (granted == name) return operation;
  return std::unexpected(fmt::format("Operation {} is not allowed", name));
}

std::expected<std::string, std::string> text_argument(const ShellRequest& request,
                                                      std::string_view key) {
  auto it = request.args.find(key);
  // An empty string is refused like a missing one, so a returned value has at least one character.
  // The type is tested first because get_ref throws on a value that is not a string.
  if (it == request.args.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::unexpected(
        fmt::format("Operation {} needs the text argument `{}`", request.operation, key));
  return it->get<std::string>();
}

bool is_web_page_url(std::string_view url) {
  return starts_with_ignoring_ascii_case(url, "http://") ||
         starts_with_ignoring_ascii_case(url, "https://");
}

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  // The origin has to end where the prefix does: the bare origin passes, as does one followed by a
  // path, query or fragment, while one that runs on with ".example" or ":80" is another origin and
  // fails.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace pellora
