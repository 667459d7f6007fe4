// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/page_scheme.hpp"

#include <memory>
#include <string>

#include "shell/bridge.hpp"
#include "shell/gobject.hpp"

namespace pellora {

namespace {

// Answers the web view's requests for the app's scheme from the embedded asset table. Each request
// passes the origin check, the lookup and the decompression in that order, and a failure at one of
// them finishes the request with a GIO error. What remains is wrapped in a memory stream and sent
// with its type and the content policy. Registration gives this callback its own heap copy of the
// table.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const AssetTable& assets = *static_cast<const AssetTable*>(data);
  auto fail = [request](GIOErrorEnum code, const std::string& text) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, text.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // This must come before the lookup: the path used below leaves out the host, so a foreign origin
  // would otherwise resolve to the same files.
  if (!is_app_uri(uri))
    return fail(G_IO_ERROR_PERMISSION_DENIED, "Only the app's own origin is served");
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as an empty one. The callback only logs each fallback, copying the
  // views because "%s" needs terminated text.
  const Asset* asset = resolve_asset(
      assets, path != nullptr ? path : "", [](std::string_view requested, std::string_view next) {
        std::string a(requested), b(next);
        g_debug("no page file \"%s\"; trying \"%s\"", a.c_str(), b.c_str());
      });
  if (asset == nullptr) return fail(G_IO_ERROR_NOT_FOUND, "The page is missing");
  auto body = decompress_asset(*asset);
  if (!body) return fail(G_IO_ERROR_INVALID_DATA, body.error());

  // g_bytes_new copies the data, so the stream can still be read after `body` is destroyed on
  // return.
  g_autoptr(GBytes) bytes = g_bytes_new(body->data(), body->size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  std::string mime(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  // Headers are set too, so the page's own requests see the type as well.
  // The response takes them over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, AssetTable assets) {
  std::string scheme(kAppScheme);
  // WebKit holds the copied table as callback data and the last lambda deletes it; `assets` itself
  // may go when this function returns.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve_asset, std::make_unique<AssetTable>(assets).release(),
      [](gpointer table) { std::unique_ptr<AssetTable>(static_cast<AssetTable*>(table)); });
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace pellora
