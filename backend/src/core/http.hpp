// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace pellora {

struct HttpLimits {
  // Until the headers of the final response (after redirects) have arrived.
  std::chrono::milliseconds response{std::chrono::seconds(30)};
  // The transfer fails once it stays below this pace for this long: a large
  // file on a slow link still arrives, a dead connection does not hang.
  long stall_bytes_per_second = 1024;
  std::chrono::seconds stall_time{30};
  long max_redirects = 10;
};

struct HttpOptions {
  // A CA certificate file trusted besides the system's store; empty for none.
  std::string ca_file;
  HttpLimits limits;
  // Called with each new whole percent of the final response's body, when
  // the server announced its size.
  std::function<void(int percent)> on_percent;
  // scheme://[user:password@]host:port the transfer goes through; empty for
  // none (libcurl then follows the proxy variables of the environment).
  std::string proxy = {};
};

struct HttpFailure {
  // Whether the response was never obtained (connection, TLS, redirects,
  // time limit, status 400 to 599) or its body could not be read whole.
  enum class Stage { response, body } stage;
  std::string description;  // one line, names the address
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// One GET over HTTPS with a verified certificate, redirects followed, and
// "User-Agent: pellora" as the only header the caller adds.
std::expected<HttpResponse, HttpFailure> http_get(const std::string& url,
                                                  const HttpOptions& options = {});

}  // namespace pellora
