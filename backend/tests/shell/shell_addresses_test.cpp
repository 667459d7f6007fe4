// SPDX-License-Identifier: GPL-3.0-or-later
// The addresses `pellora` takes on its command line and offers from the clipboard.
#include <gtest/gtest.h>

#include "shell/addresses.hpp"

namespace pellora {
namespace {

// Checks how text becomes addresses to open, for a single piece of text such as the clipboard's
// and for the program's argument list. Both functions are run over tables of inputs and expected
// results, and the two differ on purpose: web_address trims white space around an address, while
// parse_command_line refuses an argument that has any.
TEST(WebAddress, OneHttpOrHttpsAddressAloneOnceTrimmed) {
  struct Case {
    const char* text;
    const char* address;  // nullptr: none
  };
  // An accepted address comes back as it was written apart from the trimming: capitals stay and
  // "é" is not encoded. Another scheme, a missing scheme or host, a second address or words around
  // the address all give nothing.
  const Case cases[] = {
      {"https://videos.test/watch?v=1", "https://videos.test/watch?v=1"},
      {"  http://videos.test/a#t=3\n", "http://videos.test/a#t=3"},
      {"HTTPS://VIDEOS.TEST/", "HTTPS://VIDEOS.TEST/"},
      {"https://vidéos.test/café", "https://vidéos.test/café"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"ftp://videos.test/a", nullptr},
      {"file:///home/ada/clip.mp4", nullptr},
      {"mailto:ada@videos.test", nullptr},
      {"videos.test/watch", nullptr},
      {"https://", nullptr},
      {"https://videos.test/a https://videos.test/b", nullptr},
      {"watch this: https://videos.test/a", nullptr},
      {"", nullptr},
      {" \n\t", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = web_address(c.text);
    // Both sides become text, with "(none)" for no address, so a failure shows the address that
    // was wrongly found or missed.
    EXPECT_EQ(address.value_or("(none)"), c.address ? c.address : "(none)");
  }
}

// A refusal anywhere refuses the whole line: a good address followed by "clip.mp4" leaves no
// addresses at all. Help wins over the bad address that follows it. After "--" an argument is no
// longer an option, so "--help" there is judged as an address. A line break inside an argument is
// printed as a space, which keeps the message on one line.
TEST(CommandLine, AddressesRunHelpAndVersionPrintAnythingElseIsRefused) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> addresses;
    std::string output;  // for refusals the whole line; otherwise how it starts
  };
  const Case cases[] = {
      {{}, Action::run, {}, ""},
      {{"https://videos.test/1", "http://videos.test/2?a=b&c"},
       Action::run,
       {"https://videos.test/1", "http://videos.test/2?a=b&c"},
       ""},
      {{"--", "https://videos.test/--help"}, Action::run, {"https://videos.test/--help"}, ""},
      {{"--help"}, Action::help, {}, "Usage: pellora [URL…]\n"},
      {{"-h", "ftp://x"}, Action::help, {}, "Usage: pellora [URL…]\n"},
      {{"--version"}, Action::version, {}, "Pellora 0.1.0\n"},
      {{"ftp://videos.test/1"},
       Action::refuse,
       {},
       "pellora: \"ftp://videos.test/1\" is not an http or https address\n"},
      {{"https://videos.test/1", "clip.mp4"},
       Action::refuse,
       {},
       "pellora: \"clip.mp4\" is not an http or https address\n"},
      // The address must be the argument itself, not one among spaces.
      {{" https://videos.test/1"},
       Action::refuse,
       {},
       "pellora: \" https://videos.test/1\" is not an http or https address\n"},
      {{"https://a.test/\nb"},
       Action::refuse,
       {},
       "pellora: \"https://a.test/ b\" is not an http or https address\n"},
      {{"--", "--help"},
       Action::refuse,
       {},
       "pellora: \"--help\" is not an http or https address\n"},
      {{"--verbose"},
       Action::refuse,
       {},
       "pellora: unknown option --verbose (see pellora --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto line = parse_command_line(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.addresses, c.addresses);
    // Help is compared only by its beginning. For a run the expected text is empty, which any
    // output starts with, so that output is not checked.
    if (c.action == Action::refuse || c.action == Action::version) {
      EXPECT_EQ(line.output, c.output);
    } else {
      EXPECT_TRUE(line.output.starts_with(c.output)) << line.output;
    }
  }
}

// The table above looks only at the usage line, so the option names are searched for in the whole
// text here.
TEST(CommandLine, TheHelpNamesEveryOption) {
  auto help = parse_command_line(std::vector<std::string>{"--help"}).output;
  for (const char* option : {"--help", "--version"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_TRUE(help.ends_with("\n"));
}

}  // namespace
}  // namespace pellora
