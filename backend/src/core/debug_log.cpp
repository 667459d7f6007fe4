// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/debug_log.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>

namespace pellora {
namespace {

std::function<void(std::string_view)>& writer() {
  static std::function<void(std::string_view)> chosen;
  return chosen;
}

// GLib's default writer: "pellora-DEBUG: 12:34:56.789: message", local time.
void write_to_standard_error(std::string_view message) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  const auto line =
      fmt::format("{}-DEBUG: {:02}:{:02}:{:02}.{:03}: {}\n", kDebugDomain, local.tm_hour,
                  local.tm_min, local.tm_sec, now.tv_nsec / 1'000'000, message);
  // One write, so that lines of several threads do not interleave; a debug
  // line is never worth failing for.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// Options whose value may be a secret or lead to one; the user's own extra
// options may hold the short forms too.
constexpr std::array<std::string_view, 11> kHiddenValues = {"-p",
                                                            "-2",
                                                            "--twofactor",
                                                            "--cookies",
                                                            "--password",
                                                            "--video-password",
                                                            "--ap-password",
                                                            "--proxy",
                                                            "--add-header",
                                                            "--client-certificate-password",
                                                            "--geo-verification-proxy"};

bool hides_value(std::string_view option) {
  for (auto hidden : kHiddenValues)
    if (option == hidden) return true;
  return false;
}

// Left bare when it holds nothing a shell reads specially; single-quoted
// otherwise, and in $'...' with escapes when it holds a control character,
// so that the line stays one line.
std::string shell_quoted(std::string_view arg) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=/.,:@%";
  if (!arg.empty() && arg.find_first_not_of(kPlain) == std::string_view::npos)
    return std::string(arg);
  bool control = false;
  for (unsigned char c : arg) control |= c < 0x20 || c == 0x7f;
  std::string out = control ? "$'" : "'";
  for (unsigned char c : arg) {
    if (!control) {
      out += c == '\'' ? std::string("'\\''") : std::string(1, static_cast<char>(c));
    } else if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '\'';
  return out;
}

}  // namespace

bool debug_enabled() {
  const char* domains = std::getenv("G_MESSAGES_DEBUG");
  if (domains == nullptr) return false;
  // GLib reads a list split by spaces, commas, colons or semicolons.
  std::string_view rest = domains;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(" ,:;");
    const auto name = rest.substr(0, end);
    if (name == "all" || name == kDebugDomain) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

void log_debug(std::string_view message) {
  if (!debug_enabled()) return;
  if (writer())
    writer()(message);
  else
    write_to_standard_error(message);
}

void set_debug_writer(std::function<void(std::string_view message)> chosen) {
  writer() = std::move(chosen);
}

std::string command_line_text(const std::filesystem::path& program,
                              const std::vector<std::string>& args) {
  std::string text = shell_quoted(program.string());
  bool hide_next = false;
  bool options_ended = false;
  for (const auto& arg : args) {
    text += ' ';
    if (hide_next) {
      text += "<hidden>";
      hide_next = false;
      continue;
    }
    if (!options_ended) {
      const auto equals = arg.find('=');
      if (arg == "--") {
        options_ended = true;
      } else if (hides_value(arg)) {
        hide_next = true;
      } else if (arg.starts_with("--") && equals != std::string::npos &&
                 hides_value(std::string_view(arg).substr(0, equals))) {
        text += shell_quoted(std::string_view(arg).substr(0, equals + 1)) + "<hidden>";
        continue;
      }
    }
    text += shell_quoted(arg);
  }
  return text;
}

}  // namespace pellora
