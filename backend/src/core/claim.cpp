// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/claim.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "core/errors.hpp"
#include "core/sha256.hpp"

namespace pellora {

std::expected<ExclusiveClaim, std::string> ExclusiveClaim::take(std::string_view name) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(system_error_text(errno));
  // A digest keeps any name within the address and free of NUL bytes.
  const std::string address = "pellora-" + sha256_hex(name);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  // The leading NUL byte makes the address abstract: no file on disk.
  std::memcpy(where.sun_path + 1, address.data(), address.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&where), length) != 0) {
    if (errno == EADDRINUSE) return std::unexpected(std::string(kTaken));
    return std::unexpected(system_error_text(errno));
  }
  return ExclusiveClaim(std::move(socket));
}

}  // namespace pellora
