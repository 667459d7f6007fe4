// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process.hpp"

namespace pellora::testing {

// A throwaway certificate authority and a certificate it signed for
// 127.0.0.1 and localhost, made with the openssl program.
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path certificate_file;
  std::filesystem::path key_file;
};
TestCertificates make_test_certificates(const std::filesystem::path& folder);

// How the server answers one path. Paths it was not told about answer 404.
struct Route {
  int status = 200;
  std::string body;
  // Served instead of `body` when set (large or binary media).
  std::optional<std::filesystem::path> body_file;
  std::string location;  // sent as "Location" when not empty
  std::map<std::string, std::string> headers;
  double hold_seconds = 0;         // pause before the status line
  std::size_t chunk_size = 65536;  // the body goes out in pieces of this size
  double chunk_pause_seconds = 0;  // between pieces
  // The full length is announced but the connection closes after this many bytes.
  std::optional<std::size_t> cut_after;
  // The connection stays open but silent after this many bytes, until the client leaves.
  std::optional<std::size_t> stall_after;
  bool ranges = true;  // "Range: bytes=N-" / "bytes=N-M" get 206 partial answers

  // Chainable setters: Route().with_status(302).with_location("/elsewhere").
  Route& with_status(int value) {
    status = value;
    return *this;
  }
  Route& with_body(std::string value) {
    body = std::move(value);
    return *this;
  }
  Route& with_body_file(std::filesystem::path value) {
    body_file = std::move(value);
    return *this;
  }
  Route& with_location(std::string value) {
    location = std::move(value);
    return *this;
  }
  Route& with_header(const std::string& name, std::string value) {
    headers[name] = std::move(value);
    return *this;
  }
  Route& held_for(double seconds) {
    hold_seconds = seconds;
    return *this;
  }
  Route& in_pieces(std::size_t size, double pause_seconds) {
    chunk_size = size;
    chunk_pause_seconds = pause_seconds;
    return *this;
  }
  Route& cut_after_bytes(std::size_t count) {
    cut_after = count;
    return *this;
  }
  Route& stall_after_bytes(std::size_t count) {
    stall_after = count;
    return *this;
  }
  Route& without_ranges() {
    ranges = false;
    return *this;
  }
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
};

// An HTTP or HTTPS server on 127.0.0.1 (Python's http.server, one thread per
// connection) running for the life of the object. Routes can change while it
// runs; every request is logged before it is answered.
class LocalServer {
 public:
  enum class Scheme { http, https };
  // `folder` holds the server's script, routes, log and certificates.
  explicit LocalServer(std::filesystem::path folder, Scheme scheme = Scheme::https);
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  void set_route(const std::string& path, const Route& route);
  std::string origin() const;  // "https://127.0.0.1:PORT"
  std::string url(const std::string& path) const { return origin() + path; }
  // The CA to trust for an HTTPS server.
  const std::filesystem::path& ca_file() const { return certificates_.ca_file; }

  std::vector<SeenRequest> requests() const;
  std::size_t request_count(const std::string& path) const;

 private:
  void write_routes();

  std::filesystem::path folder_;
  Scheme scheme_;
  TestCertificates certificates_;
  std::map<std::string, Route> routes_;
  int body_count_ = 0;
  int port_ = 0;
  std::optional<ChildProcess> process_;
};

// Writes an executable "/bin/sh" script with the given body.
void write_shell_script(const std::filesystem::path& path, const std::string& body);

}  // namespace pellora::testing
