// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser_host/native_messages.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/i18n.hpp"
#include "core/json.hpp"
#include "inspection/inspection.hpp"
#include "shell/addresses.hpp"

namespace pellora {

namespace {

// Moves length-prefixed JSON frames over file descriptors, and translates between their text and
// the host's own values. main calls read_message, requested_address and answer in turn, then
// write_message. Filled lets read_message tell a stream that closed between frames, which is a
// normal end, from one cut off inside a frame.
enum class Filled { whole, empty, part };

// Reads `size` bytes unless the stream ends first.
Filled read_exactly(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    // End of stream and a read error are treated alike. If 2 of a header's 4 bytes arrive before
    // the end, the result is part; if none do, it is empty.
    if (got <= 0) return done == 0 ? Filled::empty : Filled::part;
    done += static_cast<std::size_t>(got);
  }
  return Filled::whole;
}

// A write may take fewer bytes than offered, so the loop goes on with the rest. As main ignores
// SIGPIPE, a closed reader makes write fail and this return false instead of ending the process.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

std::string one_line(std::string text) {
  std::ranges::replace_if(
      text, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_message(int fd) {
  std::uint32_t length = 0;
  char header[sizeof length];
  switch (read_exactly(fd, header, sizeof header)) {
    case Filled::empty:
      return std::nullopt;
    case Filled::part:
      return std::unexpected(tr("The message from the browser ended early"));
    case Filled::whole:
      break;
  }
  std::memcpy(&length, header, sizeof length);
  // Checked before the buffer is allocated, so a header can't demand gigabytes. A length of 65536
  // passes and 65537 doesn't.
  if (length > kMaxMessage)
    return std::unexpected(tr("The message from the browser is longer than 64 KiB"));
  std::string message(length, '\0');
  // The header has promised a body, so even an empty read is an error here. A length of 0 reads
  // nothing and yields an empty message, which differs from the nullopt of a closed stream.
  if (read_exactly(fd, message.data(), message.size()) != Filled::whole)
    return std::unexpected(tr("The message from the browser ended early"));
  return message;
}

bool write_message(int fd, std::string_view json) {
  auto length = static_cast<std::uint32_t>(json.size());
  char header[sizeof length];
  std::memcpy(header, &length, sizeof length);
  return write_all(fd, header, sizeof header) && write_all(fd, json.data(), json.size());
}

std::expected<std::string, std::string> requested_address(std::string_view message) {
  auto value = parse_json_strict(message);
  if (!value) return std::unexpected(tr("The message from the browser is not valid JSON"));
  // Points into value, which must stay alive while url is used.
  const Json* url = nullptr;
  if (value->is_object())
    if (auto found = value->find("url"); found != value->end()) url = &*found;
  // A message that isn't an object, lacks the key or holds a non-string there ends here, so
  // get_ref below can't meet the wrong type.
  if (url == nullptr || !url->is_string())
    return std::unexpected(tr("The message from the browser holds no address"));
  auto address = checked_url(url->get_ref<const std::string&>());
  if (!address) return std::unexpected(address.error());
  // The window takes only what a command line could hand it.
  if (!web_address(*address)) return std::unexpected(tr("Enter a valid video URL"));
  return address;
}

std::string answer(const std::expected<void, std::string>& outcome) {
  JsonWriter out;
  out.begin_object();
  if (outcome) {
    out.key("ok");
    out.boolean(true);
  } else {
    out.key("error");
    out.string(std::string_view(one_line(outcome.error())));
  }
  out.end_object();
  return out.take();
}

}  // namespace pellora
