// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errors.hpp"

#include <fmt/format.h>

#include <cstring>

namespace pellora {

std::string system_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

}  // namespace pellora
