#include "support/app_harness.hpp"

#include <gtest/gtest.h>

namespace pellora::testing {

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
  dispatcher_->dispatch(name, std::move(args), [&](CommandResult r) { answer = std::move(r); });
  EXPECT_TRUE(ui.run_until([&] { return answer.has_value(); })) << name << " did not answer";
  return answer.value_or(std::unexpected("no answer"));
}

std::vector<DownloadItem> CommandHarness::events_for(const std::string& id) {
  std::vector<DownloadItem> items;
  for (const auto& event : events->events()) {
    auto item = *from_json<DownloadItem>(Json::parse(event.payload));
    if (item.id == id) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace pellora::testing
