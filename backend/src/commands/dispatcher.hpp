// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "downloads/app_state.hpp"
#include "inspection/preview_probes.hpp"
#include "records/records.hpp"
#include "tools/yt_dlp.hpp"

namespace pellora {

// A folder the user chose, or none when they closed the picker.
using FolderChosen = std::function<void(std::optional<std::string>)>;

// What a file chooser asks for: a file to read, or where to write one (with
// the name it suggests). It opens at the save folder.
struct FileRequest {
  enum class Action { open, save } action = Action::open;
  std::string suggested_name;
};

// What every command may use besides its arguments.
struct CommandContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<EventSink> events;
  Runtime* runtime = nullptr;
  ReleaseSource release = default_release_source();
  // The preview probes that run now, which the page may cancel.
  std::shared_ptr<PreviewProbes> probes = std::make_shared<PreviewProbes>();
  // Shows the desktop's folder picker and answers once the user has chosen,
  // on the UI thread; empty where no dialog can be shown.
  std::function<void(FolderChosen)> choose_folder;
  // The same for a file; answers the chosen file's path, or none.
  std::function<void(const FileRequest&, FolderChosen)> choose_file;
};

// A command's arguments, read by name and type in the order the command asks.
class Args {
 public:
  Args(std::string_view command, Json object) : command_(command), object_(std::move(object)) {}

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return std::unexpected(missing(key));
    return convert<T>(key, *value);
  }

  // Absent or null both mean none.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    auto converted = convert<T>(key, *value);
    if (!converted) return std::unexpected(converted.error());
    return std::optional<T>(std::move(*converted));
  }

 private:
  const Json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& description) const;

  template <class T>
  std::expected<T, std::string> convert(std::string_view key, const Json& value) const {
    auto result = from_json<T>(value);
    if (!result) return std::unexpected(invalid(key, result.error()));
    return result;
  }

  std::string command_;
  Json object_;
};

// A reply is the compact JSON text of the value, or a one-line error.
using CommandResult = std::expected<std::string, std::string>;
using Respond = std::function<void(CommandResult)>;

// `sync` runs on the UI thread and answers at once; `background` runs on the
// pool; `later` starts on the UI thread and answers when something it waits
// for there happens (the user answering a dialog), through `start`.
enum class CommandMode { sync, background, later };

struct Command {
  std::string_view name;
  CommandMode mode;
  CommandResult (*run)(const CommandContext&, const Args&);
  // A background command's answer when it needs no slow step, given at once
  // on the UI thread; nothing sends it to the pool.
  std::optional<CommandResult> (*at_once)(const CommandContext&, const Args&) = nullptr;
  void (*start)(const CommandContext&, const Args&, Respond) = nullptr;
};

// The program's commands (commands/command_table.cpp).
std::span<const Command> command_table();

// Helpers for commands' replies.
inline CommandResult reply_null() { return std::string("null"); }
template <class T>
CommandResult reply(const T& value) {
  return to_json(value);
}
CommandResult reply_text(std::string_view text);
CommandResult reply_optional_text(const std::optional<std::string>& text);

class Dispatcher {
 public:
  explicit Dispatcher(CommandContext context, std::span<const Command> table = command_table())
      : context_(std::move(context)), table_(table) {}

  // Called on the UI thread. Sync commands run here and respond before this
  // returns; background commands run on the runtime's pool and respond later
  // on the UI thread, as later commands do.
  void dispatch(const std::string& name, Json args, Respond respond) const;

  const CommandContext& context() const { return context_; }

 private:
  CommandContext context_;
  std::span<const Command> table_;
};

}  // namespace pellora
