/*
 * Judges a pasted address and names its download by parsing the URL afresh in each function;
 * neither touches the network.
 */
#include "app/inspection.hpp"

#include "app/url.hpp"

namespace pellora {

std::expected<void, std::string> validate_url(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return std::unexpected("Enter a valid video URL");
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return std::unexpected("Only http and https URLs are supported");
  return {};
}

std::string display_title(std::string_view url) {
  const auto parsed = parse_url(url);
  // An empty host (as in "file:///x") counts as none.
  if (parsed && parsed->host && !parsed->host->empty()) return *parsed->host;
  return "New download";
}

}  // namespace pellora
