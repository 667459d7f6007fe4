// SPDX-License-Identifier: GPL-3.0-or-later
// The release's checksum list as a server may send it. A digest found is 64
// lower-case hexadecimal digits that the list holds on a line naming the file,
// and a well-formed line for the file is found wherever no earlier line names it.
#include <cctype>

#include "fuzz_support.hpp"
#include "tools/yt_dlp.hpp"

using namespace pellora;

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto list = fuzz::as_text(data, size);
  auto digest = listed_digest(list, kReleaseBinary);
  if (digest) {
    fuzz::check(digest->size() == 64, "digest is not 64 digits");
    for (char c : *digest)
      fuzz::check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "digest is not lower-case hex");
    auto text = lower(list);
    auto at = text.find(*digest);
    fuzz::check(at != std::string::npos, "digest is not in the list");
  }
  // A good line after the input: found when the input named the file nowhere.
  const std::string good(64, 'a');
  std::string extended(list);
  extended += "\n" + good + "  *" + std::string(kReleaseBinary) + "\r\n";
  auto found = listed_digest(extended, kReleaseBinary);
  if (list.find(kReleaseBinary) == std::string_view::npos)
    fuzz::check(found == good, "a well-formed line after the input is not found");
  if (digest) fuzz::check(found == digest, "an earlier entry lost to a later one");
  return 0;
}
