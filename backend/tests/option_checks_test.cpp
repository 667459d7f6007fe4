// SPDX-License-Identifier: GPL-3.0-or-later
// The proxy address and the extra yt-dlp options, as save_settings checks them.
#include "store/option_checks.hpp"

#include <gtest/gtest.h>

#include "support/expect_outcome.hpp"

namespace pellora {
namespace {

const std::string kProxyText = "Enter a proxy address such as socks5://127.0.0.1:1080";

TEST(ProxyCheck, SchemeHostAndPortOrNothing) {
  struct Case {
    std::string proxy;
    bool accepted;
  };
  const Case cases[] = {
      {"", true},
      {"socks5://127.0.0.1:1080", true},
      {"socks5h://proxy.example:1080", true},
      {"socks4://10.0.0.1:1080", true},
      {"socks4a://10.0.0.1:1080", true},
      {"http://proxy.example:3128", true},
      {"https://proxy.example:443", true},
      {"http://proxy.example:80", true},  // the scheme's own port, written out
      {"http://proxy.example:3128/", true},
      {"http://user:pa%20ss@proxy.example:3128", true},
      {"http://user@proxy.example:3128", true},
      {"http://[::1]:3128", true},
      {"HTTP://proxy.example:3128", true},
      {"http://proxy.example", false},  // no port
      {"http://proxy.example:", false},
      {"socks5://127.0.0.1", false},
      {"ftp://proxy.example:21", false},
      {"file:///tmp/x", false},
      {"proxy.example:3128", false},
      {"127.0.0.1:1080", false},
      {"--proxy", false},
      {"-http://proxy.example:3128", false},
      {"http://proxy.example:3128/path", false},
      {"http://proxy.example:3128?x=1", false},
      {"http://proxy.example:3128#x", false},
      {"http://proxy.example:99999", false},
      {"http://proxy.example:0", false},
      {"http://:3128", false},
      {" http://proxy.example:3128", false},
      {"http://proxy.example:3128\n", false},
      {"http://proxy.example:3128 --exec", false},
      {"http://pro\txy.example:3128", false},
      {"socks5://[::1:1080", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.proxy + "'");
    testing::expect_outcome(validate_proxy(c.proxy), c.accepted ? "" : kProxyText);
  }
}

TEST(ExtraOptions, AcceptedOptionsAreSplitAsAShellSplitsThem) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"   \n\t", {}},
      {"--retries 3", {"--retries", "3"}},
      {"--user-agent 'Mozilla/5.0 (X11)'", {"--user-agent", "Mozilla/5.0 (X11)"}},
      {R"(--add-header "Referer: https://a.example/x?y=1")",
       {"--add-header", "Referer: https://a.example/x?y=1"}},
      {R"(--referer a\ b)", {"--referer", "a b"}},
      // Nothing is expanded: no variables, no home folder, no commands.
      {"--cache-dir ~/$HOME/$(id)/`id`", {"--cache-dir", "~/$HOME/$(id)/`id`"}},
      {"--extractor-args \"youtube:player_client=web,default\" --sleep-requests 1",
       {"--extractor-args", "youtube:player_client=web,default", "--sleep-requests", "1"}},
      {"-N4 -R 10 --no-mtime", {"-N4", "-R", "10", "--no-mtime"}},
      // A short option's attached value is no cluster of options.
      {"-ufoo", {"-ufoo"}},
      {"-N-o", {"-N-o"}},
      {"--cookies cookies.txt", {"--cookies", "cookies.txt"}},
      {"--no-cookies", {"--no-cookies"}},
      {"--retries=3 # more attempts\n--no-mtime", {"--retries=3", "--no-mtime"}},
      {"''", {""}},
      // A value that merely looks like a refused option's name is no option.
      {"--user-agent output", {"--user-agent", "output"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    auto words = extra_yt_dlp_arguments(c.text);
    ASSERT_TRUE(words) << words.error();
    EXPECT_EQ(*words, c.words);
  }
}

TEST(ExtraOptions, OptionsPelloraReliesOnAreRefusedByName) {
  struct Case {
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {"-o x.mp4", "-o"},
      {"--output x.mp4", "--output"},
      {"--output=x.mp4", "--output"},
      {"--outp x", "--outp"},  // yt-dlp takes a name's unambiguous start
      {"-P /tmp", "-P"},
      {"--paths /tmp", "--paths"},
      {"--restrict-filenames", "--restrict-filenames"},
      {"--trim-filenames 20", "--trim-filenames"},
      {"-t mp3", "-t"},
      {"--exec 'rm -rf ~'", "--exec"},
      {"--exec-before-download x", "--exec-before-download"},
      {"-a list.txt", "-a"},
      {"--batch-file list.txt", "--batch-file"},
      {"--config-locations x.conf", "--config-locations"},
      {"--ignore-config", "--ignore-config"},
      {"--alias x y", "--alias"},
      {"-U", "-U"},
      {"--update-to nightly", "--update-to"},
      {"-q", "-q"},
      {"--quiet", "--quiet"},
      {"-s", "-s"},
      {"--skip-download", "--skip-download"},
      {"-O title", "-O"},
      {"--print title", "--print"},
      {"-j", "-j"},
      {"--dump-single-json", "--dump-single-json"},
      {"--no-progress", "--no-progress"},
      {"--progress-template x", "--progress-template"},
      {"--newline", "--newline"},
      {"-f best", "-f"},
      {"-x", "-x"},
      {"--proxy http://a:1", "--proxy"},
      {"--windows-filenames", "--windows-filenames"},
      {"--continue", "--continue"},
      {"--yes-playlist", "--yes-playlist"},
      {"--load-info-json x", "--load-info-json"},
      {"-h", "-h"},
      // Clustered short options, each read.
      {"-iq", "-q"},
      {"-wo x", "-o"},
      {"--retries 3 -- https://other.example/", "--"},
      {"--retries 3 --exec x", "--exec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    testing::expect_outcome(extra_yt_dlp_arguments(c.text),
                            "Pellora sets this option itself: " + c.name);
  }
}

TEST(ExtraOptions, TextThatDoesNotSplitIsRefused) {
  for (const std::string text : {"--user-agent 'A B", "--user-agent \"A B", "--referer a\\",
                                 "--user-agent \"A\\\"", "'--exec"}) {
    SCOPED_TRACE(text);
    testing::expect_outcome(extra_yt_dlp_arguments(text), "Check the quotes in the extra options");
  }
}

}  // namespace
}  // namespace pellora
