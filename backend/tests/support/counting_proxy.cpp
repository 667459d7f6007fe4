// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/counting_proxy.hpp"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace pellora::testing {

// Starts a Python proxy as a child process, learns its port from the first line it prints, and
// reads what it saw from a log file in the shared folder. Construction blocks until that line
// arrives, so the port is known once the object exists.
CountingProxy::CountingProxy(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::create_directories(folder);
  // By its full name: a test may have narrowed PATH to its own folder.
  auto child = ChildProcess::spawn(
      "/usr/bin/python3",
      {PELLORA_SOURCE_DIR "/backend/tests/support/counting_proxy.py", folder.string()});
  if (!child) throw std::runtime_error("cannot start the proxy: " + child.error());
  process_.emplace(std::move(*child));
  UniqueFd out = process_->take_stdout();
  std::string line;
  char c;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  port_ = std::stoi(line);
}

CountingProxy::~CountingProxy() {
  (void)process_->kill();
  process_->wait();
}

std::string CountingProxy::address(const std::string& user_and_password) const {
  return "http://" + (user_and_password.empty() ? "" : user_and_password + "@") +
         "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> CountingProxy::requests() const {
  std::vector<std::string> lines;
  // No log file counts as no requests, not as an error.
  if (!std::filesystem::exists(folder_ / "proxy.log")) return lines;
  std::istringstream log(read_text_file(folder_ / "proxy.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::size_t CountingProxy::count(const std::string& text) const {
  std::size_t n = 0;
  // Adds one per matching line, however often the text occurs in it; the log is read again on each
  // call, so a later count sees newer requests.
  for (const auto& line : requests()) n += line.find(text) != std::string::npos;
  return n;
}

}  // namespace pellora::testing
