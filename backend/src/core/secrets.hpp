// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace pellora {

// `text` with the password of the address `proxy` (as written there and as
// it reads decoded) replaced by "<hidden>": an error or a log line never
// shows it. `text` unchanged when the address holds none.
std::string without_proxy_password(std::string text, std::string_view proxy);

}  // namespace pellora
