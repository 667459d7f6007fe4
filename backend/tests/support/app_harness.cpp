// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/app_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pellora::testing {

// Runs program commands through a dispatcher and gathers the answers its callbacks deliver while
// the test runs the UI queue. A start must come before any dispatch, since it builds the
// dispatcher. Starting again replaces that dispatcher with one over newly created state, while the
// event recorder and runtime stay the same, so a test can play a restart.
void CommandHarness::start_program(ReleaseSource release) {
  CommandContext context;
  context.state = create_state();
  context.events = events;
  context.runtime = &runtime;
  context.release = std::move(release);
  dispatcher_.emplace(context);
}

CommandResult CommandHarness::call(const std::string& name, Json args) {
  std::optional<CommandResult> answer;
  // Handed over, not copied: a batch's arguments are large.
  dispatcher_->dispatch(name, std::move(args),
                        [&answer](CommandResult r) { answer = std::move(r); });
  EXPECT_TRUE(ui.run_until([&] { return answer.has_value(); })) << name << " did not answer";
  // Moved out, not copied: a batch's answer is long.
  if (answer) return std::move(*answer);
  return std::unexpected("no answer");
}

std::shared_ptr<std::optional<CommandResult>> CommandHarness::send(const std::string& name,
                                                                   Json args) {
  // Owned by both caller and callback, so the answer still has a place to land after this call
  // returns.
  auto slot = std::make_shared<std::optional<CommandResult>>();
  dispatcher_->dispatch(name, std::move(args), [slot](CommandResult r) { *slot = std::move(r); });
  return slot;
}

std::vector<CommandResult> CommandHarness::call_all(const std::string& name,
                                                    const std::vector<Json>& requests) {
  // Sized before dispatching, so each callback fills its own index: if request 2 answers before
  // request 0, it still lands in answers[2].
  std::vector<std::optional<CommandResult>> answers(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i)
    dispatcher_->dispatch(name, requests[i],
                          [&answers, i](CommandResult r) { answers[i] = std::move(r); });
  EXPECT_TRUE(ui.run_until([&] {
    return std::ranges::all_of(answers, [](const auto& a) { return a.has_value(); });
  })) << name
      << " did not answer";
  std::vector<CommandResult> results;
  // An unanswered request becomes an error, so the results keep the length of the requests.
  for (auto& answer : answers) results.push_back(answer.value_or(std::unexpected("no answer")));
  return results;
}

std::vector<DownloadItem> CommandHarness::events_for(const std::string& id) {
  std::vector<DownloadItem> items;
  for (const auto& event : events->events()) {
    if (event.name != "download-updated") continue;
    auto item = *from_json<DownloadItem>(Json::parse(event.payload));
    if (item.id == id) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace pellora::testing
