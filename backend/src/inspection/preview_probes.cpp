// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/preview_probes.hpp"

namespace pellora {
namespace {

// Lets a cancel for an address reach its probes at any point between `enter` and `leave`. The
// cancelled mark and the process handle share one mutex, so whichever of `cancel` and `started`
// comes second finds what the other left and kills the child. The kill itself runs after that
// mutex is released.
void stop(const ProbeHandle& process) {
  if (!process) return;
  auto child = process->lock();
  (void)child->kill();  // it may have ended already; the probe reports what it saw
}

}  // namespace

PreviewProbes::Ticket PreviewProbes::enter(std::string url) {
  auto run = std::make_shared<Run>();
  run->url = std::move(url);
  std::lock_guard lock(mutex_);
  runs_.emplace(run->url, run);
  return run;
}

void PreviewProbes::started(const Ticket& run, ProbeHandle process) {
  bool cancelled = false;
  {
    std::lock_guard lock(mutex_);
    run->process = process;
    cancelled = run->cancelled;
  }
  if (cancelled) stop(process);
}

bool PreviewProbes::leave(const Ticket& run) {
  std::lock_guard lock(mutex_);
  // Two probes may share an address, so the ticket's own pointer decides which entry goes.
  auto [first, last] = runs_.equal_range(run->url);
  for (auto entry = first; entry != last; ++entry)
    if (entry->second == run) {
      runs_.erase(entry);
      break;
    }
  return run->cancelled;
}

void PreviewProbes::cancel(std::string_view url) {
  std::vector<ProbeHandle> stopping;
  {
    std::lock_guard lock(mutex_);
    auto [first, last] = runs_.equal_range(url);
    for (auto entry = first; entry != last; ++entry) {
      entry->second->cancelled = true;
      stopping.push_back(entry->second->process);
    }
  }
  for (const auto& process : stopping) stop(process);
}

}  // namespace pellora
