// SPDX-License-Identifier: GPL-3.0-or-later
// The native messaging frames as a browser writes them into a pipe: in
// pieces, so that a read finds only part of a frame.
#include "browser_host/native_messages.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "core/unique_fd.hpp"
#include "support/wait.hpp"

namespace pellora {
namespace {

std::string frame(const std::string& json) {
  auto length = static_cast<std::uint32_t>(json.size());
  std::string out(sizeof length, '\0');
  std::memcpy(out.data(), &length, sizeof length);
  return out + json;
}

struct Pipe {
  UniqueFd read_end, write_end;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
  void write(const std::string& bytes) const {
    ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // Until the reader has taken everything written so far.
  bool drained() const {
    return testing::wait_until([&] {
      int waiting = -1;
      return ::ioctl(read_end.get(), FIONREAD, &waiting) == 0 && waiting == 0;
    });
  }
};

// Each piece is written only once the reader has taken the one before, so
// every read finds part of a frame.
TEST(NativeMessages, AFrameWrittenInPiecesIsReadWhole) {
  const std::string message = "{\"url\":\"https://videos.test/watch?v=1\"}";
  const std::string bytes = frame(message) + frame("{}");
  for (std::size_t cut : {1u, 2u, 3u, 4u, 5u, 20u}) {
    SCOPED_TRACE(cut);
    Pipe pipe;
    std::expected<std::optional<std::string>, std::string> first, second, end;
    std::thread reader([&] {
      first = read_message(pipe.read_end.get());
      second = read_message(pipe.read_end.get());
      end = read_message(pipe.read_end.get());
    });
    pipe.write(bytes.substr(0, cut));
    EXPECT_TRUE(pipe.drained());
    pipe.write(bytes.substr(cut));
    pipe.write_end.reset();
    reader.join();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, message);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, "{}");
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());
  }
}

TEST(NativeMessages, AStreamThatEndsInsideAFrameIsAnError) {
  for (const std::string& bytes : {std::string("\x05\x00", 2), frame("{\"url\":1}").substr(0, 9)}) {
    Pipe pipe;
    pipe.write(bytes);
    pipe.write_end.reset();
    auto message = read_message(pipe.read_end.get());
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error(), "The message from the browser ended early");
  }
}

TEST(NativeMessages, AnswersAreFramedOneLineJson) {
  Pipe pipe;
  ASSERT_TRUE(write_message(pipe.write_end.get(), answer({})));
  ASSERT_TRUE(write_message(pipe.write_end.get(),
                            answer(std::unexpected(std::string("two\nlines \"quoted\"")))));
  pipe.write_end.reset();
  auto ok = read_message(pipe.read_end.get());
  auto error = read_message(pipe.read_end.get());
  ASSERT_TRUE(ok && *ok && error && *error);
  EXPECT_EQ(**ok, "{\"ok\":true}");
  EXPECT_EQ(**error, "{\"error\":\"two lines \\\"quoted\\\"\"}");
}

}  // namespace
}  // namespace pellora
