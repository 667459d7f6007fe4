// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/dispatcher.hpp"

#include <fmt/format.h>

#include "core/debug_log.hpp"

namespace pellora {

// Arguments that are not an object and an absent key both give null, while a key holding JSON null
// gives a pointer to that value. The pointer is into this Args and must not outlive it.
const Json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

// For key "url" of "start_download" the text ends in "command start_download missing required key
// url".
std::string Args::missing(std::string_view key) const {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                     command_, command_, key);
}

std::string Args::invalid(std::string_view key, const std::string& description) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, description);
}

// The reply is JSON text, so even a plain string goes through the writer to be quoted and escaped.
CommandResult reply_text(std::string_view text) {
  JsonWriter out;
  out.string(text);
  return out.take();
}

CommandResult reply_optional_text(const std::optional<std::string>& text) {
  JsonWriter out;
  out.string(text);
  return out.take();
}

namespace {

// A command's answer for the debug log: the start of a long one, so that a
// history of thousands of entries does not flood it.
// The proxy setting may hold a password: its value is not logged. In JSON
// text made by our writer, a key's quote is never escaped, so a title that
// holds the same letters cannot end a value early.
std::string without_proxy_values(std::string text) {
  constexpr std::string_view kKey = "\"proxy\":\"";
  for (auto at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1)) {
    const auto start = at + kKey.size();
    auto end = start;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    if (end > text.size()) end = text.size();
    if (end > start) text.replace(start, end - start, "<hidden>");
  }
  return text;
}

std::string answer_excerpt(const CommandResult& result) {
  constexpr std::size_t kShown = 2000;
  const std::string& text = result ? *result : result.error();
  std::string shown = result ? without_proxy_values(text).substr(0, kShown) : "error: " + text;
  if (result && text.size() > kShown) shown += fmt::format("… ({} bytes)", text.size());
  return shown;
}

// Keeps exceptions from leaving a command, so that the caller has a result to send in every case.
// The prefix marks failures from the pool; sync commands pass an empty one.
CommandResult run_guarded(const Command& command, const CommandContext& context, const Args& args,
                          std::string_view failure_prefix) {
  try {
    return command.run(context, args);
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("{}{}", failure_prefix, error.what()));
  } catch (...) {
    return std::unexpected(fmt::format("{}unknown error", failure_prefix));
  }
}

}  // namespace

void Dispatcher::dispatch(const std::string& name, Json args, Respond respond) const {
  if (debug_enabled()) {
    log_debug(fmt::format(
        "command {} {}", name,
        without_proxy_values(args.dump(-1, ' ', false, Json::error_handler_t::replace))));
    respond = [name, respond = std::move(respond)](CommandResult result) {
      log_debug(fmt::format("answer to {}: {}", name, answer_excerpt(result)));
      respond(std::move(result));
    };
  }
  const Command* command = nullptr;
  for (const auto& candidate : table_)
    if (candidate.name == name) command = &candidate;
  if (command == nullptr) {
    respond(std::unexpected(fmt::format("Command {} not found", name)));
    return;
  }
  if (command->mode == CommandMode::sync) {
    respond(run_guarded(*command, context_, Args(name, std::move(args)), ""));
    return;
  }
  if (command->mode == CommandMode::later) {
    command->start(context_, Args(name, std::move(args)), std::move(respond));
    return;
  }
  if (command->at_once) {
    std::optional<CommandResult> answer;
    try {
      answer = command->at_once(context_, Args(name, args));
    } catch (...) {
      answer.reset();  // the pool runs it again and reports the failure
    }
    if (answer) {
      respond(std::move(*answer));
      return;
    }
  }
  // The task owns copies of everything it reads, so the command outlives this call.
  auto context = context_;
  auto shared_respond = std::make_shared<Respond>(std::move(respond));
  auto started = context_.runtime->try_spawn_blocking(
      [command, context, name, args = std::move(args), shared_respond]() mutable {
        // Freed only once the answer is on its way: a batch's take a while.
        const Args read(name, std::move(args));
        auto result = run_guarded(*command, context, read, "background task failed: ");
        context.runtime->post_to_ui([shared_respond, result = std::move(result)]() mutable {
          (*shared_respond)(std::move(result));
        });
      });
  if (!started) (*shared_respond)(std::unexpected("background task failed: " + started.error()));
}

}  // namespace pellora
