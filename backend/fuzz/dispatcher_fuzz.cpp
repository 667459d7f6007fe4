// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatcher with any command name (the first line) and any argument value
// (the rest, as JSON, else as a string), over the commands that run on the UI
// thread without starting a process, on a scratch data folder.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "commands/dispatcher.hpp"
#include "core/json.hpp"
#include "downloads/app_state.hpp"
#include "fuzz_support.hpp"
#include "store/store.hpp"
#include "support/items.hpp"

using namespace pellora;

namespace {

// Commands that start no process and open no dialog (choose_folder stays empty).
constexpr std::array<std::string_view, 5> kSafe = {"get_app_state", "save_settings",
                                                   "choose_download_directory", "pause_download",
                                                   "delete_download"};

// Any event aborts the run, so a command in the table that emits one fails at once, with the
// event's name in the message.
struct NoEvents : EventSink {
  void emit(std::string_view event, std::string) override {
    fuzz::fail("a sync command sent an event: " + std::string(event));
  }
};

// Three records with ids "1700000000-0" to "1700000000-2". Only the first is downloading, so an
// input can name an entry in either state.
std::vector<DownloadItem> seed_history() {
  std::vector<DownloadItem> list;
  for (int i = 0; i < 3; ++i)
    list.push_back(testing::download_item("1700000000-" + std::to_string(i))
                       .url("https://example.invalid/" + std::to_string(i))
                       .title("Video " + std::to_string(i))
                       .status(i == 0 ? DownloadStatus::downloading : DownloadStatus::complete)
                       .downloaded_at(1700000000));
  return list;
}

// The member order matters: pick_table() runs while dispatcher is being initialised and fills
// table, which must already exist by then. Destruction runs in reverse, so folder is removed last,
// after everything that uses it.
struct Fixture {
  fuzz::ScratchFolder folder;
  std::vector<Command> table;
  std::shared_ptr<AppState> state = create_state(folder.path() / "data");
  // Background commands answer from the pool; their answers run right there.
  Runtime runtime{[](Task task) { task(); }};
  Dispatcher dispatcher{
      CommandContext{.state = state, .events = std::make_shared<NoEvents>(), .runtime = &runtime},
      pick_table()};

  // The span points into table, so table must not grow or move after this call.
  std::span<const Command> pick_table() {
    for (const auto& command : command_table())
      if (std::ranges::find(kSafe, command.name) != kSafe.end()) table.push_back(command);
    return table;
  }
};

// Greedy match in order: [A, C] is found in [A, B, C], but [C, A] is not. Comparing whole records
// means an edited entry fails as well as an added one.
bool is_subsequence(const std::vector<DownloadItem>& part, const std::vector<DownloadItem>& all) {
  auto it = all.begin();
  for (const auto& item : part) {
    it = std::find(it, all.end(), item);
    if (it == all.end()) return false;
    // Steps past the match so that one entry of all cannot account for two of part.
    ++it;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and shared by all inputs, so the list, the paused ids and the settings file are put
  // back before each one.
  static Fixture fixture;
  static const auto seed = seed_history();
  auto& state = *fixture.state;
  *state.downloads->lock() = seed;
  state.paused_ids->lock()->clear();
  ::unlink((state.data_dir / kSettingsFile).c_str());

  auto text = fuzz::as_text(data, size);
  auto end = text.find('\n');
  // Without a newline, end is npos and the whole input is the name. The argument is then an empty
  // string, since empty text is not JSON.
  std::string name(text.substr(0, end));
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  Json args = parse_json_strict(rest).value_or(Json(std::string(rest)));

  std::optional<CommandResult> result;
  int calls = 0;
  fixture.dispatcher.dispatch(name, args, [&](CommandResult r) {
    ++calls;
    result = std::move(r);
  });
  // The callback writes to locals of this call, so the pool must be idle before they are read or
  // go out of scope.
  fixture.runtime.wait_idle();
  fuzz::check(calls == 1, "a command did not respond exactly once");

  bool known = std::ranges::any_of(fixture.table, [&](const Command& c) { return c.name == name; });
  // The count above guarantees that result is set. Real commands left out of kSafe count as
  // unknown here too.
  if (!known) {
    fuzz::check(!*result && result->error() == "Command " + name + " not found",
                "unknown command not refused as such");
    return 0;
  }
  if (*result) {
    fuzz::check(parse_json_strict(**result).has_value(), "reply is not JSON: " + **result);
  } else {
    const auto& error = result->error();
    fuzz::check(!error.empty() && error.find('\n') == std::string::npos,
                "error is not one line: " + error);
  }

  auto list = *state.downloads->lock();
  fuzz::check(is_subsequence(list, seed), "the history gained or changed an entry");
  // The history file is not reset between inputs, so it is compared only when this input changed
  // the list.
  if (list != seed) {
    auto stored = read_history(state.data_dir);
    fuzz::check(stored == list, "history file differs from the list after a removal");
  }
  if (name == "get_app_state" && *result) {
    // Dereferenced without a test because the reply was already checked to parse.
    auto reply = parse_json_strict(**result);
    auto downloads = from_json<std::vector<DownloadItem>>((*reply)["downloads"]);
    fuzz::check(downloads && *downloads == list, "get_app_state does not show the history");
  }
  return 0;
}
