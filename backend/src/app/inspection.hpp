#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pellora {

// The backend's only check of a video address: an absolute http(s) URL.
std::expected<void, std::string> validate_url(std::string_view url);

// The provisional title of a download: the address's host, or "New download".
std::string display_title(std::string_view url);

}  // namespace pellora
