// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/guarded.hpp"
#include "core/i18n.hpp"
#include "core/process.hpp"

namespace pellora {

using ProbeHandle = std::shared_ptr<Guarded<ChildProcess>>;

// The probes that run now, by address, so that a page that stopped caring
// about an address can stop them (each whole process group).
class PreviewProbes {
 public:
  struct Run {
    std::string url;
    ProbeHandle process;     // none until started
    bool cancelled = false;  // both behind the registry's lock
  };
  using Ticket = std::shared_ptr<Run>;

  // Enters a probe before anything slow happens, so that a cancel that comes
  // before its start still reaches it.
  Ticket enter(std::string url);
  // Its process started; one cancelled meanwhile is stopped at once.
  void started(const Ticket& run, ProbeHandle process);
  // Whether it was cancelled; it leaves the registry.
  bool leave(const Ticket& run);
  // Stops every probe of this address.
  void cancel(std::string_view url);

 private:
  std::mutex mutex_;
  std::multimap<std::string, Ticket, std::less<>> runs_;
};

inline constexpr CatalogueText kPreviewCancelled{N_("Preview cancelled")};

}  // namespace pellora
