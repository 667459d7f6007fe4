#include "app/inspection.hpp"

#include <gtest/gtest.h>

#include "support/expect_outcome.hpp"

namespace pellora {
namespace {

TEST(ValidateUrl, AcceptsAbsoluteHttpAndHttpsOnly) {
  struct Case {
    std::string url;
    std::string error;  // empty when accepted
  };
  const std::string invalid = "Enter a valid video URL";
  const std::string scheme = "Only http and https URLs are supported";
  const Case cases[] = {
      {"https://www.example.com/watch?v=abc", ""},
      {"http://example.com", ""},
      {"HTTPS://EXAMPLE.COM/Video", ""},
      {"  https://example.com/v \n", ""},
      {"http://127.0.0.1:8080/a.mp4", ""},
      {"http://[::1]/a.mp4", ""},
      {"https://xn--nxasmq6b.example/", ""},
      {"https://bücher.example/", ""},
      {"https://user:pass@example.com/", ""},
      {"https:example.com", ""},  // special schemes need no slashes
      {"www.example.com/watch?v=abc", invalid},
      {"example.com", invalid},
      {"/watch?v=abc", invalid},
      {"", invalid},
      {"   ", invalid},
      {"https://", invalid},
      {"http://exa mple.com/", invalid},
      {"http://example.com:65536/", invalid},
      {"http://example.com:8o/", invalid},
      {"http://[::1/", invalid},
      {"http://1.2.3.256/", invalid},
      {"http://a@/", invalid},
      {"ftp://example.com/video.mp4", scheme},
      {"FTP://example.com/", scheme},
      {"file:///home/user/video.mp4", scheme},
      {"mailto:someone@example.com", scheme},
      {"javascript:alert(1)", scheme},
      {"ws://example.com/", scheme},
      {"httpx://example.com/", scheme},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    expect_outcome(validate_url(c.url), c.error);
  }
}

TEST(DisplayTitle, IsTheNormalisedHostOrAFixedText) {
  struct Case {
    std::string url;
    std::string title;
  };
  const Case cases[] = {
      {"https://WWW.Example.COM/Watch?V=ABC#T", "www.example.com"},
      {"https://example.com:8443/path", "example.com"},
      {"http://user:secret@example.com/", "example.com"},
      {"https://bücher.example/x", "xn--bcher-kva.example"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://[0:0::1]/", "[::1]"},
      {"  https://example.com/  ", "example.com"},
      {"ftp://files.example.org/a", "files.example.org"},
      {"www.example.com/watch", "New download"},
      {"not a url", "New download"},
      {"", "New download"},
      {"mailto:someone@example.com", "New download"},
      {"file:///home/user/video.mp4", "New download"},
      {"http://exa mple.com/", "New download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(display_title(c.url), c.title);
  }
}

}  // namespace
}  // namespace pellora
