// SPDX-License-Identifier: GPL-3.0-or-later
#include "harness.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ranges>
#include <stdexcept>

#include "shell/gobject.hpp"
#include "store/store.hpp"

namespace pellora::testing {

// Runs the default main loop on the calling thread between looks at the condition, so GTK and
// WebKit callbacks are delivered while a test waits. The condition is tested once before the
// deadline matters, so a zero limit still succeeds if it already holds. Calls may nest: wait_for
// does so through evaluate.
bool spin_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // A ticking source so that the loop wakes up to look at the condition.
  guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    // Blocks until some source is ready; with the 10 ms tick, an idle loop still comes back to
    // test the condition and the deadline.
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  // The tick asks to continue each time it fires, so without this it would outlive the call and
  // keep waking the loop.
  g_source_remove(tick);
  return met;
}

// Polls the child instead of blocking on it, because the window under test lives in this process
// and could not react to the program while the loop stood still. A failed ASSERT returns from this
// function only; the calling test carries on.
void run_beside_main_loop(const std::string& program, const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(program, args);
  ASSERT_TRUE(child) << child.error();
  std::optional<ExitStatus> status;
  ASSERT_TRUE(spin_until([&] { return (status = child->try_wait()).has_value(); }));
  ASSERT_TRUE(status->success()) << program;
}

void xdotool(const std::string& line) {
  std::vector<std::string> args;
  // Splits at every single space with no quoting: "mousemove 10 20" gives three arguments, and two
  // spaces in a row give an empty one.
  for (auto word : std::views::split(std::string_view(line), ' '))
    args.emplace_back(word.begin(), word.end());
  run_beside_main_loop("xdotool", args);
}

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// The window must be realized first, since an unrealized widget has no GdkWindow to ask. The
// result is in root window coordinates.
std::pair<int, int> origin_of(GtkWindow* window) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
  return {x, y};
}

namespace {

// Throws on a bad config because gtest's fatal assertions cannot be used in a function that
// returns a value.
ShellOptions options_showing(std::expected<ShellConfig, std::string> config,
                             std::shared_ptr<AppState> state = nullptr) {
  if (!config) throw std::runtime_error(config.error());
  ShellOptions options;
  options.config = std::move(*config);
  // The private desktop is asked for its data directory only when the caller passed no state of
  // its own.
  options.state =
      state ? std::move(state) : create_state(PrivateDesktop::get().data_home() / "pellora");
  return options;
}

}  // namespace

ShellOptions app_options(std::shared_ptr<AppState> state) {
  ShellOptions options = options_showing(embedded_shell_config(), std::move(state));
  // Nothing normally listens on loopback port 1, so a request to this base is refused locally
  // instead of going out to the network.
  options.release = {"http://127.0.0.1:1", ""};
  return options;
}

ShellOptions test_page_options() {
  return options_showing(embedded_shell_config(test_page_assets()));
}

namespace {

// The outcome means something only once done is true; before that it holds a default empty string
// that looks like success.
struct Evaluation {
  bool done = false;
  std::expected<std::string, std::string> outcome;
};

// The page may answer after the caller gave up, so the result has shared owners.
void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the heap-allocated holder that evaluate released into the user data, so it is freed
  // on both the error and the success path.
  std::unique_ptr<std::shared_ptr<Evaluation>> holder(
      static_cast<std::shared_ptr<Evaluation>*>(data));
  Evaluation* evaluation = holder->get();
  GError* raw = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
  // An exception thrown by the script, or a rejected promise, arrives here as a null value with
  // the error set.
  if (value == nullptr) {
    GErrorPtr error(raw);
    evaluation->outcome = std::unexpected(std::string(error->message));
  } else {
    auto owned = adopt(value);
    GCharPtr text(jsc_value_to_string(value));
    evaluation->outcome = std::string(text.get());
  }
  evaluation->done = true;
}

}  // namespace

// Replaces any callbacks the caller put in the three options below. They capture this, so the
// harness must stay at one address while the shell lives.
ShellHarness::ShellHarness(ShellOptions options) {
  PrivateDesktop::get();
  if (!gtk_init_check(nullptr, nullptr))
    throw std::runtime_error("GTK cannot open the test display");
  options.on_command = [this](const std::string& name) { commands.push_back(name); };
  options.on_shell_operation = [this](const std::string& name) { operations.push_back(name); };
  options.on_closed = [this] { closed = true; };
  auto shell = Shell::create(std::move(options));
  if (!shell) throw std::runtime_error(shell.error());
  shell_ = std::move(*shell);

  bool loaded = false;
  // The handler writes through a raw pointer to a local variable, so it has to be disconnected
  // before the constructor leaves, including by the throw on a timeout.
  gulong handler =
      g_signal_connect(shell_->view(), "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                       }),
                       &loaded);
  shell_->show();
  bool finished = spin_until([&] { return loaded; });
  g_signal_handler_disconnect(shell_->view(), handler);
  if (!finished) throw std::runtime_error("the page did not load");
}

ShellHarness::~ShellHarness() {
  // Done by hand while the other members still exist, so that callbacks fired during teardown can
  // still write to them.
  shell_.reset();
  // Let GTK finish the window's teardown.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The body is a function body and must return its result, which comes back as JSON text: "return 1
// + 1" gives 2, and a returned string keeps its quotes. Failures are reported as text starting
// with "threw: ", which no JSON value can begin with.
std::string ShellHarness::evaluate(const std::string& body) {
  if (shell_->view() == nullptr) return "threw: the window is closed";
  // The line breaks around the body keep a trailing line comment in it from swallowing the closing
  // brackets.
  std::string function = "return JSON.stringify(await (async () => {\n" + body + "\n})());";
  auto evaluation = std::make_shared<Evaluation>();
  webkit_web_view_call_async_javascript_function(
      shell_->view(), function.c_str(), -1, nullptr, nullptr, nullptr, nullptr, evaluated,
      std::make_unique<std::shared_ptr<Evaluation>>(evaluation).release());
  if (!spin_until([&] { return evaluation->done; })) return "threw: no answer from the page";
  return evaluation->outcome ? *evaluation->outcome : "threw: " + evaluation->outcome.error();
}

// Only a boolean true matches, as the string "true" would arrive in quotes. A script error counts
// as not yet, so a page still being built is simply asked again.
bool ShellHarness::wait_for(const std::string& body, std::chrono::milliseconds limit) {
  return spin_until([&] { return evaluate(body) == "true"; }, limit);
}

// Prepended to each script, so these helpers exist only within that one evaluation, and a body
// cannot redeclare their names at its top level. Setting a value from script fires no events,
// which is why type and choose dispatch them.
const std::string kPageDriver = R"js(
const control = (label) => [...document.querySelectorAll('[aria-label]')]
  .find((e) => e.getAttribute('aria-label') === label);
const need = (label) => {
  const e = control(label);
  if (!e) throw new Error('no control labelled ' + label);
  return e;
};
const type = (label, text) => {
  const field = need(label);
  field.focus();
  field.value = text;
  field.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertFromPaste', data: text}));
};
const choose = (label, value) => {
  const list = need(label);
  if (![...list.options].some((o) => o.value === value)) throw new Error(label + ' offers no ' + value);
  list.value = value;
  list.dispatchEvent(new Event('change', {bubbles: true}));
};
const press = (label) => need(label).click();
const buttonReading = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);
const textOf = (selector) => document.querySelector(selector)?.textContent ?? null;
const cards = () => [...document.querySelectorAll('.download-card')].map((card) => ({
  title: card.querySelector('h3').textContent,
  state: card.querySelector('.download-thumbnail').classList[1],
  line: card.querySelector('.download-copy p').textContent,
}));
const box = (e) => e.getBoundingClientRect();
const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
// The part of `e` that its scrolling ancestor `port` lets one see, or null.
const seen = (e, port) => {
  const r = box(e), p = box(port);
  const top = Math.max(r.top, p.top), bottom = Math.min(r.bottom, p.bottom);
  return bottom > top ? {left: r.left, right: r.right, top, bottom} : null;
};
// Scrolls `port` from top to bottom and lists every `selector` seen under `pinned`.
const coveredWhileScrolling = (port, selector, pinned) => {
  const covered = [];
  for (let top = 0; ; top += 40) {
    port.scrollTop = top;
    for (const e of port.querySelectorAll(selector)) {
      const part = seen(e, port);
      if (part && meet(part, box(pinned))) covered.push((e.className || e.tagName) + ' at ' + port.scrollTop);
    }
    if (top >= port.scrollHeight) break;
  }
  return covered;
};
)js";

PageFixture::PageFixture() {
  std::filesystem::create_directories(data_dir);
  std::filesystem::create_directories(videos);
}

void PageFixture::seed_settings() {
  AppSettings settings;
  settings.always_check_updates = false;
  settings.save_directory = videos.string();
  // Files as served, so that they compare byte for byte.
  settings.embed_metadata = settings.embed_thumbnail = settings.embed_chapters = false;
  ASSERT_TRUE(save_settings(data_dir, settings));
}

std::string PageFixture::page(const std::string& body) { return app->evaluate(kPageDriver + body); }

// The condition is a single expression, pasted between return and a semicolon, and must yield true
// itself, not merely something truthy.
bool PageFixture::page_shows(const std::string& condition, std::chrono::milliseconds limit) {
  return app->wait_for(kPageDriver + "return " + condition + ";", limit);
}

void PageFixture::screenshot(const std::string& name) {
  // Shared with the snapshot callback, which may run after a timeout has ended this function;
  // whichever owner goes last frees the surface.
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
    ~Shot() {
      if (surface) cairo_surface_destroy(surface);
    }
  };
  // Let the last change (a fade, a font) reach the screen first.
  page("await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250)))");
  auto shot = std::make_shared<Shot>();
  webkit_web_view_get_snapshot(
      app->shell().view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shot>> holder(static_cast<std::shared_ptr<Shot>*>(data));
        GError* raw = nullptr;
        (*holder)->surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw);
        if (raw) {
          GErrorPtr error(raw);
          (*holder)->error = error->message;
        }
        (*holder)->done = true;
      },
      std::make_unique<std::shared_ptr<Shot>>(shot).release());
  ASSERT_TRUE(spin_until([&] { return shot->done; })) << "no snapshot of " << name;
  ASSERT_NE(shot->surface, nullptr) << shot->error;
  const auto artifacts = std::filesystem::path(PELLORA_BIN_DIR).parent_path() / "e2e-artifacts";
  std::filesystem::create_directories(artifacts);
  auto file = artifacts / (name + ".png");
  // Tests run side by side and two may picture the same state: each writes
  // its own file and renames it, so that a picture is never a mix of two.
  auto own = artifacts / (name + ".png." + std::to_string(getpid()));
  // Stops before the rename if writing failed, so an incomplete picture never replaces an earlier
  // one.
  ASSERT_EQ(cairo_surface_write_to_png(shot->surface, own.c_str()), CAIRO_STATUS_SUCCESS) << own;
  // Both names are in the same directory, so the rename replaces the old file in one step.
  std::filesystem::rename(own, file);
  // Checked last and without aborting, so a picture that is too narrow is still on disk to look
  // at.
  EXPECT_GT(cairo_image_surface_get_width(shot->surface), 300);
}

}  // namespace pellora::testing
