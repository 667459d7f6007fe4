// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/secrets.hpp"
#include "core/text.hpp"

namespace pellora {
namespace {

using Clock = std::chrono::steady_clock;

// Every http_get comes through here; call_once lets the first caller run the set-up while
// concurrent callers wait for it to finish, so no handle is created before the library is ready.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Whole seconds read as seconds, anything else as milliseconds: 30000 gives "30 s", 1500 gives
// "1500 ms".
std::string describe_limit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

// The result is a view into the caller's bytes. A bare "\r\n" becomes empty, which is how
// on_header recognises the end of a header block.
std::string_view strip_line_break(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// What one transfer has seen so far; the callbacks fill it in.
struct Transfer {
  const HttpOptions* options = nullptr;
  Clock::time_point started = Clock::now();
  // Set at the blank line that ends a block neither informational nor redirecting. From then on
  // on_progress reports percentages instead of checking the response limit, and http_get blames a
  // failure on the body.
  std::optional<Clock::time_point> final_headers_at;
  long status = 0;
  std::string status_line;
  bool has_location = false;
  bool refused_status = false;
  std::optional<HttpFailure> timed_out;
  // Starts at -1 so that 0 percent counts as new. It stays -1 when no percentage was reported, and
  // http_get then leaves out the closing 100.
  int percent = -1;
  std::string body;
};

// Headers arrive for every response on the way (redirects, "100 Continue");
// the final one is the first whose end is not followed by another request.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A status line opens each response's block, so what the previous one left is reset here; a
    // Location kept from an earlier redirect could make a later response look like another
    // redirect.
    transfer.status_line = std::string(strip_line_break(line));
    transfer.status = 0;
    transfer.has_location = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      for (std::size_t i = space + 1;
           i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        transfer.status = transfer.status * 10 + (line[i] - '0');
    }
  } else if (starts_with_ignoring_ascii_case(line, "location:")) {
    transfer.has_location = true;
  } else if (strip_line_break(line).empty()) {
    // A 301 with a Location is passed over, while a 304 without one counts as final.
    bool informational = transfer.status >= 100 && transfer.status < 200;
    bool redirect = transfer.status >= 300 && transfer.status < 400 && transfer.has_location;
    if (!informational && !redirect) {
      transfer.final_headers_at = Clock::now();
      if (transfer.status >= 400 && transfer.status <= 599) {
        // Returning 0 makes libcurl give up with a general write error, so this flag is what tells
        // http_get the real reason.
        transfer.refused_status = true;
        return 0;  // no need to read an error page
      }
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

// Called at least once a second, also while nothing arrives, so the response
// limit holds however the server stalls.
int on_progress(void* user, curl_off_t total, curl_off_t now_bytes, curl_off_t, curl_off_t) {
  // Runs inside curl_easy_perform, on the thread that called http_get, and so does on_percent: a
  // slow callback holds up the transfer.
  auto& transfer = *static_cast<Transfer*>(user);
  const auto& options = *transfer.options;
  if (!transfer.final_headers_at) {
    // The clock starts when the Transfer is made and is not restarted by redirects, so the limit
    // covers the whole chain.
    if (Clock::now() - transfer.started > options.limits.response) {
      transfer.timed_out = HttpFailure{
          HttpFailure::Stage::response,
          fmt::format("no response within {}", describe_limit(options.limits.response))};
      // A nonzero return aborts the transfer; the text stored above replaces libcurl's own message
      // for the abort.
      return 1;
    }
  } else if (options.on_percent && total > 0) {
    // Multiplying before dividing keeps the fraction, and the result is rounded down: 199 of 200
    // bytes is 99. The min caps it at 100.
    int percent = static_cast<int>(std::min<curl_off_t>(now_bytes, total) * 100 / total);
    if (percent != transfer.percent) {
      transfer.percent = percent;
      options.on_percent(percent);
    }
  }
  return 0;
}

// Adds the extra CA to the store the TLS library already filled from the system.
CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) {
  const auto& ca_file = *static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  // Any result but CURLE_OK fails the transfer, so an unreadable CA file is reported rather than
  // passed over.
  if (X509_STORE_load_file(store, ca_file.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

std::expected<HttpResponse, HttpFailure> http_get(const std::string& url,
                                                  const HttpOptions& options) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle)
    return std::unexpected(
        HttpFailure{HttpFailure::Stage::response, "could not start an HTTP transfer"});
  CURL* curl = handle.get();
  Transfer transfer;
  transfer.options = &options;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // An empty "Accept:" removes the one header the library would add by itself.
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept:"));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // The restriction covers redirects as well: one that leads to plain http ends in a failure.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.limits.max_redirects);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "pellora");
  // libcurl keeps the pointer and does not copy the list, so `headers` must live until the
  // transfer is over.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &options.ca_file);
  }
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.limits.stall_bytes_per_second);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(options.limits.stall_time.count()));
  if (!options.proxy.empty()) curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy.c_str());
  // Keeps libcurl from using signals, which are unsuitable for a program with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this line neither the response limit nor the
  // percentages would work.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  CURLcode code = curl_easy_perform(curl);

  const char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // Copied into a string because libcurl owns the text. After redirects it names the address last
  // used, not the one asked for.
  std::string where = effective != nullptr ? effective : url;
  auto failure = [&](HttpFailure::Stage stage, std::string_view detail) {
    return std::unexpected(HttpFailure{
        stage, without_proxy_password(fmt::format("{} ({})", detail, where), options.proxy)});
  };

  // A refused status and a time limit also leave an error in `code`, so both are examined first;
  // otherwise the caller would see only libcurl's message for the aborted callback.
  if (transfer.refused_status) {
    std::string_view status = transfer.status_line;
    // "HTTP/1.1 404 Not Found" reads as "404 Not Found".
    if (auto space = status.find(' '); space != std::string_view::npos)
      status.remove_prefix(space + 1);
    return failure(HttpFailure::Stage::response, fmt::format("HTTP status {}", status));
  }
  if (transfer.timed_out)
    return failure(transfer.timed_out->stage, transfer.timed_out->description);
  if (code != CURLE_OK) {
    auto stage =
        transfer.final_headers_at ? HttpFailure::Stage::body : HttpFailure::Stage::response;
    // The buffer was zeroed beforehand, so an empty one means libcurl wrote no details and the
    // general text for the code is used.
    std::string_view detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    return failure(stage, strip_line_break(detail));
  }
  // The last progress call may come before the last bytes.
  if (options.on_percent && transfer.percent >= 0 && transfer.percent != 100)
    options.on_percent(100);
  long status = transfer.status;
  // Zero means on_header found no digits after the space in the status line, so libcurl's own
  // reading is used.
  if (status == 0) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return HttpResponse{status, std::move(transfer.body)};
}

}  // namespace pellora
