// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/secrets.hpp"

#include <gtest/gtest.h>

namespace pellora {
namespace {

TEST(ProxyPassword, EveryFormOfItIsHidden) {
  struct Case {
    std::string proxy;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"http://u:s3cr%40t@127.0.0.1:1", "Unable to connect to proxy http://u:s3cr%40t@127.0.0.1:1",
       "Unable to connect to proxy http://u:<hidden>@127.0.0.1:1"},
      {"http://u:s3cr%40t@127.0.0.1:1", "auth s3cr@t failed", "auth <hidden> failed"},
      // Written as the user wrote it, not as the parser serialises it.
      {"socks5://u:p%41ss@h:1", "socks5://u:p%41ss@h:1 and pAss",
       "socks5://u:<hidden>@h:1 and <hidden>"},
      {"socks5://u:p%41ss@h:1", "p%41ss twice p%41ss", "<hidden> twice <hidden>"},
      {"http://u@h:1", "http://u@h:1 refused", "http://u@h:1 refused"},
      {"", "nothing to hide", "nothing to hide"},
      {"not an address", "not an address", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy + " / " + c.text);
    EXPECT_EQ(without_proxy_password(c.text, c.proxy), c.expected);
  }
}

}  // namespace
}  // namespace pellora
