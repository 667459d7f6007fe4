// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/addresses.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/i18n.hpp"
#include "core/url.hpp"
#include "shell/shell_config.hpp"

namespace pellora {

namespace {

// Turns the program's arguments into one decision: start with a list of web addresses, print the
// help or the version, or refuse with an error text. parse_command_line walks the arguments in
// order and checks each non-option through web_address, which trims, rejects inner whitespace and
// asks parse_url for a scheme and a host. The first help, version or faulty argument settles the
// result at once and drops the addresses gathered so far.
constexpr std::string_view kSpace = " \t\n\r\f\v";

// Translators: the text of pellora --help; keep the option names as they are.
constexpr const char* kHelp =
    N_("Usage: pellora [URL…]\n"
       "\n"
       "Downloads videos from the web with yt-dlp. Each http or https address given\n"
       "opens in the address field with its preview; when Pellora already runs, the\n"
       "addresses go to its window.\n"
       "\n"
       "Options:\n"
       "  --help      show this help and exit\n"
       "  --version   show the version and exit\n");

// An argument echoed in the one-line error keeps to one line.
std::string one_line(std::string_view text) {
  std::string line(text);
  std::ranges::replace_if(
      line, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return line;
}

}  // namespace

std::optional<std::string> web_address(std::string_view text) {
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  // Whitespace still inside after the trim means several words: " a b " becomes "a b" and gives
  // none.
  if (text.find_first_of(kSpace) != std::string_view::npos) return std::nullopt;
  auto url = parse_url(text);
  if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty())
    return std::nullopt;
  return std::string(text);
}

CommandLine parse_command_line(std::span<const std::string> args) {
  CommandLine line;
  bool options_end = false;
  for (const auto& arg : args) {
    if (!options_end && arg == "--") {
      // Only the first "--" ends the options; a later one is checked as an address and refused.
      options_end = true;
      continue;
    }
    if (!options_end && arg.starts_with("-")) {
      if (arg == "--help" || arg == "-h")
        return {CommandLine::Action::help, {}, std::string(tr(kHelp))};
      if (arg == "--version")
        return {CommandLine::Action::version,
                {},
                fmt::format("{} {}\n", kProductName, PELLORA_VERSION)};
      return {CommandLine::Action::refuse,
              {},
              // Translators: {} is the option given, which Pellora does not know.
              fmt::format(fmt::runtime(tr("pellora: unknown option {} (see pellora --help)\n")),
                          one_line(arg))};
    }
    auto address = web_address(arg);
    // The argument must equal its trimmed form, so one with a space around it is refused here
    // although web_address accepts it; an empty argument is refused too.
    if (!address || *address != arg)
      return {CommandLine::Action::refuse,
              {},
              // Translators: {} is the argument given, which is not a web address.
              fmt::format(fmt::runtime(tr("pellora: \"{}\" is not an http or https address\n")),
                          one_line(arg))};
    line.addresses.push_back(arg);
  }
  return line;
}

}  // namespace pellora
