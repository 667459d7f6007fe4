#include "harness.hpp"

#include <gtest/gtest.h>

#include <ranges>
#include <stdexcept>

#include "desktop.hpp"
#include "shell/gobject.hpp"

namespace pellora::testing {

bool spin_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // A ticking source so that the loop wakes up to look at the condition.
  guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  g_source_remove(tick);
  return met;
}

void run_beside_main_loop(const std::string& program, const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(program, args);
  ASSERT_TRUE(child) << child.error();
  std::optional<ExitStatus> status;
  ASSERT_TRUE(spin_until([&] { return (status = child->try_wait()).has_value(); }));
  ASSERT_TRUE(status->success()) << program;
}

void xdotool(const std::string& line) {
  std::vector<std::string> args;
  for (auto word : std::views::split(std::string_view(line), ' '))
    args.emplace_back(word.begin(), word.end());
  run_beside_main_loop("xdotool", args);
}

namespace {

struct Evaluation {
  bool done = false;
  std::expected<std::string, std::string> outcome;
};

// The page may answer after the caller gave up, so the result has shared owners.
void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Evaluation>> holder(
      static_cast<std::shared_ptr<Evaluation>*>(data));
  Evaluation* evaluation = holder->get();
  GError* raw = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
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
  shell_.reset();
  // Let GTK finish the window's teardown.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

std::string ShellHarness::evaluate(const std::string& body) {
  if (shell_->view() == nullptr) return "threw: the window is closed";
  std::string function = "return JSON.stringify(await (async () => {\n" + body + "\n})());";
  auto evaluation = std::make_shared<Evaluation>();
  webkit_web_view_call_async_javascript_function(
      shell_->view(), function.c_str(), -1, nullptr, nullptr, nullptr, nullptr, evaluated,
      std::make_unique<std::shared_ptr<Evaluation>>(evaluation).release());
  if (!spin_until([&] { return evaluation->done; })) return "threw: no answer from the page";
  return evaluation->outcome ? *evaluation->outcome : "threw: " + evaluation->outcome.error();
}

bool ShellHarness::wait_for(const std::string& body, std::chrono::milliseconds limit) {
  return spin_until([&] { return evaluate(body) == "true"; }, limit);
}

}  // namespace pellora::testing
