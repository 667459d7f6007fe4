// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace pellora::testing {

// The HTTP proxy of counting_proxy.py on 127.0.0.1, for the life of the
// object: plain requests forwarded, CONNECT tunnelled, each one logged.
class CountingProxy {
 public:
  explicit CountingProxy(const std::filesystem::path& folder);
  ~CountingProxy();
  CountingProxy(const CountingProxy&) = delete;
  CountingProxy& operator=(const CountingProxy&) = delete;

  // "http://127.0.0.1:PORT", with "user:password@" when given.
  std::string address(const std::string& user_and_password = {}) const;
  int port() const { return port_; }
  // Each request as "GET http://…" or "CONNECT host:port", then " auth=…".
  std::vector<std::string> requests() const;
  // The requests whose line contains `text`.
  std::size_t count(const std::string& text) const;

 private:
  std::filesystem::path folder_;
  std::optional<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace pellora::testing
