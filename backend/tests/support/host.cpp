// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/host.hpp"

#include <stdexcept>

#include "core/process.hpp"
#include "support/temp_dir.hpp"

namespace pellora::testing {

// Runs the host program once over a batch of request lines and picks answers out of what it
// printed. run_host passes the requests as a file on standard input, so the child meets end of
// input after the last one, and it throws if the child cannot run or exits with a failure. Its
// result is what answer_for searches.
std::vector<Json> run_host(const std::vector<std::string>& options,
                           const std::vector<std::string>& requests,
                           const std::filesystem::path& folder) {
  std::string input;
  for (const auto& request : requests) input += request + "\n";
  const auto input_file = folder / "host-requests.jsonl";
  write_text_file(input_file, input);
  auto run = run_captured(PELLORA_BIN_DIR "/pellora-host", options, {.stdin_path = input_file});
  if (!run) throw std::runtime_error("pellora-host: " + run.error());
  if (!run->status.success()) throw std::runtime_error("pellora-host failed: " + run->err);
  std::vector<Json> lines;
  std::string_view rest = run->out;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    // Without a final newline, end is npos and substr takes all that is left.
    lines.push_back(Json::parse(rest.substr(0, end)));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return lines;
}

// Returns the first match; lines that carry no id are passed over.
Json answer_for(const std::vector<Json>& lines, const Json& id) {
  for (const auto& line : lines)
    if (line.contains("id") && line["id"] == id) return line;
  throw std::runtime_error("no answer for request " + id.dump());
}

}  // namespace pellora::testing
