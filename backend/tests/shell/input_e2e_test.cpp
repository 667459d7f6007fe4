// SPDX-License-Identifier: GPL-3.0-or-later
// Typing in the real window: whatever input method GTK picks for the
// desktop's locale, and from the moment the window appears.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ranges>
#include <string_view>

#include "harness.hpp"
#include "private_bus.hpp"
#include "shell/gobject.hpp"
#include "store/store.hpp"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The locales these tests start in, made from the system's sources into a
// folder of the build, since a desktop seldom has them all installed.
fs::path test_locales() {
  static const fs::path folder = [] {
    const fs::path built = fs::path(PELLORA_BIN_DIR).parent_path() / "test-locales";
    for (const char* name : {"ja_JP", "zh_CN", "ar_EG"}) {
      if (fs::exists(built / (std::string(name) + ".UTF-8") / "LC_CTYPE")) continue;
      // Two test programs may make one at once: each writes its own and
      // renames it into place.
      const fs::path own = built / (std::string(name) + ".UTF-8." + std::to_string(getpid()));
      fs::create_directories(built);
      testing::run_program("localedef", {"-i", name, "-f", "UTF-8", own.string()});
      std::error_code error;
      fs::rename(own, built / (std::string(name) + ".UTF-8"), error);
      if (error) fs::remove_all(own);
    }
    return built;
  }();
  return folder;
}

// A desktop language and colour scheme.
struct Desktop {
  const char* locale;
  const char* scheme;
};
void PrintTo(const Desktop& desktop, std::ostream* out) {
  *out << desktop.locale << " " << desktop.scheme;
}

// What the program writes on standard error, read as it comes.
class ErrorLines {
 public:
  explicit ErrorLines(UniqueFd fd) : fd_(std::move(fd)) {
    fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
  }
  // Waits, with the main loop running, until a line holds every one of `parts`.
  bool wait_for(const std::vector<std::string>& parts) {
    return testing::spin_until(
        [&] {
          read_all();
          std::size_t start = 0;
          while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string_view line(text.data() + start, end - start);
            if (std::ranges::all_of(parts, [&](const std::string& p) {
                  return line.find(p) != std::string_view::npos;
                }))
              return true;
            start = end + 1;
          }
          return false;
        },
        60s);
  }
  std::string text;

 private:
  void read_all() {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd_.get(), buffer, sizeof buffer)) > 0) text.append(buffer, got);
  }
  UniqueFd fd_;
};

// The window as the screen shows it.
GObjectPtr<GdkPixbuf> picture_of(const std::string& window) {
  auto geometry = testing::run_program("xdotool", {"getwindowgeometry", "--shell", window});
  int x = 0, y = 0, width = 0, height = 0;
  for (auto line : std::views::split(std::string_view(geometry.out), '\n')) {
    std::string entry(line.begin(), line.end());
    std::sscanf(entry.c_str(), "X=%d", &x);
    std::sscanf(entry.c_str(), "Y=%d", &y);
    std::sscanf(entry.c_str(), "WIDTH=%d", &width);
    std::sscanf(entry.c_str(), "HEIGHT=%d", &height);
  }
  if (width <= 0 || height <= 0) return nullptr;
  return GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height));
}

std::string pixels_of(GdkPixbuf* picture) {
  if (picture == nullptr) return {};
  const auto* bytes = reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(picture));
  return std::string(bytes, gdk_pixbuf_get_byte_length(picture));
}

// Saves a picture as build/e2e-artifacts/<name>.png.
void save_picture(GdkPixbuf* picture, const std::string& name) {
  ASSERT_NE(picture, nullptr);
  const auto artifacts = fs::path(PELLORA_BIN_DIR).parent_path() / "e2e-artifacts";
  fs::create_directories(artifacts);
  const auto own = artifacts / (name + ".png." + std::to_string(getpid()));
  ASSERT_TRUE(gdk_pixbuf_save(picture, own.c_str(), "png", nullptr, nullptr));
  fs::rename(own, artifacts / (name + ".png"));
}

class InputMethods : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    testing::PrivateDesktop::get();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    fs::create_directories(data_dir);
    fs::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp", fs::copy_options::overwrite_existing);
    AppSettings settings;
    settings.always_check_updates = false;
    settings.save_directory = (desktop.home() / "Videos").string();
    ASSERT_TRUE(save_settings(data_dir, settings));
  }

  testing::PrivateDesktop& desktop = testing::PrivateDesktop::get();
  fs::path data_dir = desktop.data_home() / "pellora";
};

// The program as the desktop starts it: the locale's language, the input
// method GTK picks for it, no input-method server, and a session bus of its
// own that starts the accessibility bus as a desktop's does.
TEST_P(InputMethods, TheWindowTakesTypedTextWithTheLocalesDefaultModule) {
  const Desktop look = GetParam();
  const std::string locale = std::string(look.locale) + ".UTF-8";
  setenv("LOCPATH", test_locales().c_str(), 1);
  setenv("LANG", locale.c_str(), 1);
  setenv("LC_ALL", locale.c_str(), 1);
  unsetenv("LANGUAGE");
  unsetenv("GTK_IM_MODULE");
  unsetenv("XMODIFIERS");
  setenv("G_MESSAGES_DEBUG", "pellora", 1);
  // With the accessibility bridge, as on a desktop.
  unsetenv("NO_AT_BRIDGE");
  if (std::string(look.scheme) == "dark") setenv("GTK_THEME", "Adwaita:dark", 1);
  auto program = ChildProcess::spawn("dbus-run-session", {"--", testing::kPelloraProgram});
  ASSERT_TRUE(program) << program.error();
  ErrorLines log(program->take_stderr());
  ASSERT_TRUE(log.wait_for({"answer to initialize_yt_dlp"})) << log.text;
  std::vector<std::string> windows;
  ASSERT_TRUE(testing::spin_until([&] { return !(windows = testing::pellora_windows()).empty(); }));
  // No window manager gives the focus here: it follows the pointer.
  testing::xdotool("mousemove --window " + windows.front() + " 200 400");
  testing::xdotool("type --delay 20 https://127.0.0.1:9/watch");
  // The page sends what the field holds once typing pauses; the window
  // keeps what comes before the field can take it.
  EXPECT_TRUE(log.wait_for({"command get_video_preview", "\"https://127.0.0.1:9/watch\""}))
      << log.text;
  // Now the page has the field, keys go through the web view's input
  // method, and what they change is drawn.
  const std::string before = pixels_of(picture_of(windows.front()).get());
  testing::xdotool("type --delay 20 /next");
  EXPECT_TRUE(log.wait_for({"command get_video_preview", "\"https://127.0.0.1:9/watch/next\""}))
      << log.text;
  GObjectPtr<GdkPixbuf> after;
  EXPECT_TRUE(testing::spin_until([&] {
    after = picture_of(windows.front());
    return pixels_of(after.get()) != before;
  })) << "the window drew nothing new";
  save_picture(after.get(), std::string("input-method-") + look.locale + "-" + look.scheme);
  testing::request_close(std::stoul(windows.front()));
  std::optional<ExitStatus> status;
  ASSERT_TRUE(testing::spin_until([&] { return (status = program->try_wait()).has_value(); }));
  EXPECT_TRUE(status->success());
}

class EarlyTyping : public InputMethods {};

// Typing starts as soon as the window is there, before the page has loaded.
TEST_F(EarlyTyping, NothingTypedAsTheWindowAppearsIsLost) {
  setenv("G_MESSAGES_DEBUG", "pellora", 1);
  auto program = ChildProcess::spawn(testing::kPelloraProgram, {});
  ASSERT_TRUE(program) << program.error();
  ErrorLines log(program->take_stderr());
  std::vector<std::string> windows;
  ASSERT_TRUE(testing::spin_until([&] { return !(windows = testing::pellora_windows()).empty(); }));
  testing::xdotool("mousemove --window " + windows.front() + " 200 400");
  testing::xdotool("type --delay 10 https://127.0.0.1:9/early");
  EXPECT_TRUE(log.wait_for({"command get_video_preview", "\"https://127.0.0.1:9/early\""}))
      << log.text;
  testing::request_close(std::stoul(windows.front()));
  std::optional<ExitStatus> status;
  ASSERT_TRUE(testing::spin_until([&] { return (status = program->try_wait()).has_value(); }));
  EXPECT_TRUE(status->success());
}

// Text that cannot be previewed says why at the field.
class FieldAnswers : public ::testing::TestWithParam<const char*>,
                     protected testing::PageFixture {};

TEST_P(FieldAnswers, TextThatIsNoWebAddressSaysWhyAtTheField) {
  const std::string theme = GetParam();
  testing::PrivateBus::get();
  testing::StandInPortal portal(theme == "dark" ? 1 : 2);
  fs::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp", fs::copy_options::overwrite_existing);
  seed_settings();
  app.emplace(testing::app_options());
  ASSERT_TRUE(page_shows("document.activeElement === control('Video URL')"));
  GtkWindow* window = app->shell().window();
  gtk_window_present(window);
  ASSERT_TRUE(testing::spin_until([&] { return gtk_window_is_active(window) != 0; }));
  const std::string answer =
      "textOf('.preview-error') === '{}' && control('Video URL').getAttribute('aria-invalid') "
      "=== 'true' && document.getElementById(control('Video URL')"
      ".getAttribute('aria-describedby'))?.textContent === '{}'";
  auto says = [&](const std::string& why) {
    std::string condition = answer;
    for (std::size_t at; (at = condition.find("{}")) != std::string::npos;)
      condition.replace(at, 2, why);
    return page_shows(condition);
  };
  testing::xdotool("type --delay 10 hello world");
  EXPECT_TRUE(says("Enter a valid video URL")) << page("return textOf('.preview-error')");
  screenshot("field-answer-invalid-" + theme);
  testing::xdotool("key ctrl+a");
  testing::xdotool("type --delay 10 ftp://127.0.0.1/clip.mp4");
  EXPECT_TRUE(says("Only http and https URLs are supported"))
      << page("return textOf('.preview-error')");
  screenshot("field-answer-scheme-" + theme);
}

INSTANTIATE_TEST_SUITE_P(Themes, FieldAnswers, ::testing::Values("light", "dark"));

INSTANTIATE_TEST_SUITE_P(Locales, InputMethods,
                         ::testing::Values(Desktop{"ja_JP", "light"}, Desktop{"ja_JP", "dark"},
                                           Desktop{"zh_CN", "light"}, Desktop{"zh_CN", "dark"},
                                           Desktop{"ar_EG", "light"}, Desktop{"ar_EG", "dark"}),
                         [](const auto& info) {
                           return std::string(info.param.locale) + "_" + info.param.scheme;
                         });

}  // namespace
}  // namespace pellora
