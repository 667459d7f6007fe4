// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/local_server.hpp"

#include <poll.h>

#include <chrono>
#include <stdexcept>

#include "core/files.hpp"
#include "core/json.hpp"
#include "support/temp_dir.hpp"

namespace pellora::testing {
namespace {

// Runs a Python web server as a child process and steers it through files in one folder. The
// constructor writes the routes and the script, spawns the interpreter and blocks until the child
// prints its port, so a constructed object can be used at once. After that set_route rewrites
// routes.json, which the script loads for each request, and the script appends to requests.log,
// which requests() parses. The JSON keys written by write_routes must match those the script looks
// up, and likewise for the log's keys.
constexpr const char* kServerScript = R"PY(import json, os, ssl, sys, threading, time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

folder, scheme = sys.argv[1], sys.argv[2]
# Nobody reads the pipe; tracebacks of refused handshakes must not fill it.
sys.stderr = open(os.path.join(folder, "server.err"), "a", buffering=1)
routes_path = os.path.join(folder, "routes.json")
log_path = os.path.join(folder, "requests.log")
log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)

    def answer(self, with_body):
        with log_lock, open(log_path, "a") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "headers": [[k, v] for k, v in self.headers.items()]}) + "\n")
        with open(routes_path) as f:
            route = json.load(f).get(self.path.split("?", 1)[0])
        if route is None:
            route = {"status": 404, "body": "not found"}
        time.sleep(route.get("hold", 0))
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        status = route.get("status", 200)
        start, end = 0, len(body)
        wanted = self.headers.get("Range", "")
        if status == 200 and route.get("ranges", True) and wanted.startswith("bytes="):
            first, _, last = wanted[6:].partition("-")
            try:
                start, end = int(first), (int(last) + 1 if last else len(body))
            except ValueError:
                start, end = 0, len(body)
            end = min(end, len(body))
            if start >= len(body):
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(body))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        self.send_response(status)
        if route.get("location"):
            self.send_header("Location", route["location"])
        headers = route.get("headers", {})
        self.send_header("Content-Type", headers.get("Content-Type", "application/octet-stream"))
        self.send_header("Content-Length", str(end - start))
        if route.get("ranges", True):
            self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(body)))
        for name, value in headers.items():
            if name != "Content-Type":
                self.send_header(name, value)
        cut = route.get("cut_after")
        if cut is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if not with_body:
            return
        payload = body[start:end] if cut is None else body[start:end][:cut]
        stall = route.get("stall_after")
        if stall is not None:
            payload = payload[:stall]
        size, pause = max(1, route.get("chunk_size", 65536)), route.get("chunk_pause", 0)
        try:
            for offset in range(0, len(payload), size):
                if offset and pause:
                    time.sleep(pause)
                self.wfile.write(payload[offset:offset + size])
                self.wfile.flush()
            if stall is not None:
                self.rfile.read()  # returns once the client has given up
                self.close_connection = True
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if scheme == "https":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    # The handshake happens on the connection's own thread, so a client that
    # gives up on the certificate cannot stall the others.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Tells a program that could not be run from one that ran and failed; the second message carries
// its error output.
void run_or_throw(const std::string& program, const std::vector<std::string>& args) {
  auto run = run_captured(program, args);
  if (!run) throw std::runtime_error(program + ": " + run.error());
  if (!run->status.success()) throw std::runtime_error(program + " failed: " + run->err);
}

// The first line the child prints, waiting at most `limit`.
std::string read_first_line(int fd, std::chrono::seconds limit) {
  // The limit covers the whole line, not each read, and a steady clock keeps it unaffected by
  // changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the test server did not start");
    pollfd entry{fd, POLLIN, 0};
    // Zero is a timeout and a negative result may be an interrupted wait; both go back to the
    // deadline check above, which ends the loop.
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A child that exits early closes its end of the pipe, which makes poll return and read give
    // 0, so this fails at once instead of waiting out the limit.
    if (n <= 0) throw std::runtime_error("the test server ended before it was ready");
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

// Works in three openssl steps that build on each other: a self-signed CA, a key and signing
// request for the server, then the server certificate signed with the CA's key. Only the CA file
// needs to be trusted by a client.
TestCertificates make_test_certificates(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  TestCertificates made{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  const auto ca_key = (folder / "ca.key").string();
  const auto request = (folder / "server.csr").string();
  const auto extensions = folder / "server.ext";
  write_text_file(extensions,
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  // Shared by the CA and the server request. "-nodes" leaves the keys unencrypted, so neither
  // openssl nor the server stops to ask for a passphrase.
  const std::vector<std::string> new_key = {"-newkey", "ec", "-pkeyopt",
                                            "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> ca_args = {"req", "-x509", "-new"};
  ca_args.insert(ca_args.end(), new_key.begin(), new_key.end());
  ca_args.insert(ca_args.end(),
                 {"-keyout", ca_key, "-out", made.ca_file.string(), "-days", "2", "-subj",
                  "/CN=Pellora Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"});
  run_or_throw("openssl", ca_args);
  std::vector<std::string> request_args = {"req", "-new"};
  request_args.insert(request_args.end(), new_key.begin(), new_key.end());
  request_args.insert(request_args.end(), {"-keyout", made.key_file.string(), "-out", request,
                                           "-subj", "/CN=127.0.0.1"});
  run_or_throw("openssl", request_args);
  run_or_throw("openssl", {"x509", "-req", "-in", request, "-CA", made.ca_file.string(), "-CAkey",
                           ca_key, "-set_serial", "1", "-days", "2", "-out",
                           made.certificate_file.string(), "-extfile", extensions.string()});
  return made;
}

LocalServer::LocalServer(std::filesystem::path folder, Scheme scheme)
    : folder_(std::move(folder)), scheme_(scheme) {
  std::filesystem::create_directories(folder_);
  // Must precede the spawn: the script opens routes.json on its first request. With no routes set
  // yet this writes an empty object, and each path answers 404.
  write_routes();
  write_text_file(folder_ / "server.py", kServerScript);
  // The order is fixed by the script's sys.argv: folder is 1, scheme is 2, and for HTTPS the
  // certificate is 3 and the key 4.
  std::vector<std::string> args = {(folder_ / "server.py").string(), folder_.string(),
                                   scheme == Scheme::https ? "https" : "http"};
  if (scheme == Scheme::https) {
    certificates_ = make_test_certificates(folder_ / "tls");
    args.push_back(certificates_.certificate_file.string());
    args.push_back(certificates_.key_file.string());
  }
  // Debian's interpreter, whatever else PATH offers.
  auto child = ChildProcess::spawn("/usr/bin/python3", args);
  if (!child) throw std::runtime_error("python3: " + child.error());
  process_.emplace(std::move(*child));
  UniqueFd out = process_->take_stdout();
  // The script binds port 0, so the system picks a free port and servers in parallel tests do not
  // collide. The port is printed after the socket is bound.
  port_ = std::stoi(read_first_line(out.get(), std::chrono::seconds(30)));
}

std::string LocalServer::origin() const {
  return (scheme_ == Scheme::https ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(port_);
}

// Replaces the whole route for a path. The script cuts off the query before its lookup, so a
// request for "/v?x=1" is answered by the route "/v". A body file named by the caller is read anew
// for each request and has to stay in place.
void LocalServer::set_route(const std::string& path, const Route& route) {
  Route stored = route;
  if (!stored.body_file) {
    // Bodies go through a file so that any bytes survive the JSON.
    stored.body_file = folder_ / "bodies" / std::to_string(++body_count_);
    // Each stored body gets a new number, so replacing a route leaves the old file intact for a
    // request that has already read the old routes.
    write_text_file(*stored.body_file, route.body);
  }
  routes_[path] = std::move(stored);
  write_routes();
}

void LocalServer::write_routes() {
  Json all = Json::object();
  for (const auto& [path, route] : routes_) {
    Json entry = {{"status", route.status},         {"hold", route.hold_seconds},
                  {"chunk_size", route.chunk_size}, {"chunk_pause", route.chunk_pause_seconds},
                  {"ranges", route.ranges},         {"headers", route.headers}};
    // Always set here, because set_route fills it in before storing a route.
    entry["body_file"] = route.body_file->string();
    if (!route.location.empty()) entry["location"] = route.location;
    // Left out when unset, since the script treats a missing key as no cut; 0 is a real value that
    // sends headers and no body. With a 1000-byte body and a cut of 300, Content-Length says 1000
    // and 300 bytes follow. If a stall is set too, it applies to what the cut left.
    if (route.cut_after) entry["cut_after"] = *route.cut_after;
    if (route.stall_after) entry["stall_after"] = *route.stall_after;
    all[path] = entry;
  }
  // The server reads the routes on every request; it must never see half a file.
  if (auto written = replace_file(folder_ / "routes.json", all.dump(), Durability::relaxed);
      !written)
    throw std::runtime_error("cannot write the routes: " + written.error());
}

// Reads the whole log from the start on each call, so the result covers everything logged in this
// folder, including HEAD requests and paths that got a 404. Before the first request there is no
// log and the list is empty.
std::vector<SeenRequest> LocalServer::requests() const {
  std::vector<SeenRequest> seen;
  auto log = read_file(folder_ / "requests.log");
  if (!log) return seen;
  std::string_view rest = *log;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    // The unfinished line is left out now and picked up by a later call.
    if (end == std::string_view::npos) break;  // a line still being written
    auto entry = Json::parse(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    SeenRequest request{entry["method"], entry["path"], {}};
    for (const auto& header : entry["headers"]) request.headers.emplace_back(header[0], header[1]);
    seen.push_back(std::move(request));
  }
  return seen;
}

// Compares the path as the client sent it, query included: a request for "/v?x=1" is not counted
// under "/v", although that route answered it.
std::size_t LocalServer::request_count(const std::string& path) const {
  std::size_t count = 0;
  for (const auto& request : requests()) count += request.path == path;
  return count;
}

// The "#!" line is added here, so body holds just the commands.
void write_shell_script(const std::filesystem::path& path, const std::string& body) {
  write_text_file(path, "#!/bin/sh\n" + body, true);
}

}  // namespace pellora::testing
