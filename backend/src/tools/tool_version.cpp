// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/tool_version.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <sstream>

#include "core/files.hpp"
#include "core/process.hpp"
#include "core/utf8.hpp"

namespace pellora {
namespace {

// What tells one program file from another at the same path: a replaced or
// updated copy has a new inode, size or modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  // Also supplies the != that version_known_without_running uses on memos.
  bool operator==(const FileIdentity&) const = default;
};

// stat follows symbolic links, so replacing the file behind a link on PATH changes the identity
// too.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The 64-bit type keeps
  // the product from overflowing where time_t is narrower.
  return FileIdentity{info.st_dev, info.st_ino, info.st_size,
                      std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

struct Remembered {
  FileIdentity identity;
  std::string version;
};

// Guards memory(). It is held only for lookups and stores, never while a program runs, so one slow
// program does not block questions about others; two callers may then both run the same one.
std::mutex memory_mutex;
std::map<std::filesystem::path, Remembered>& memory() {
  static std::map<std::filesystem::path, Remembered> remembered;
  return remembered;
}

// "<device> <inode> <size> <modified ns>\n<version>\n"
std::string memo_text(const FileIdentity& id, const std::string& version) {
  // The version must be a single line, since read_memo takes only the second line back;
  // remembered_version checks this before writing.
  std::ostringstream out;
  out << id.device << ' ' << id.inode << ' ' << id.size << ' ' << id.modified_ns << '\n'
      << version << '\n';
  return out.str();
}

std::optional<Remembered> read_memo(const std::filesystem::path& file) {
  auto text = read_file(file);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  Remembered memo;
  std::string version;
  // A damaged or cut-off memo counts as none, and the version is then found by a run.
  if (!(in >> memo.identity.device >> memo.identity.inode >> memo.identity.size >>
        memo.identity.modified_ns))
    return std::nullopt;
  // Skips the newline after the fourth number; without this, getline would read an empty version.
  in.ignore(1);
  if (!std::getline(in, version) || version.empty()) return std::nullopt;
  memo.version = std::move(version);
  return memo;
}

}  // namespace

// The first line of standard output, without its line ending: "2.9.6\r\n" gives "2.9.6". A failed
// run or empty output gives nothing, but output that starts with a newline gives an empty string.
std::optional<std::string> command_version(const std::filesystem::path& program,
                                           const std::string& flag) {
  auto run = run_captured(program, {flag});
  if (!run || !run->status.success() || run->out.empty()) return std::nullopt;
  std::string text = decode_utf8_lossy(run->out);
  auto end = text.find('\n');
  if (end == std::string::npos) return text;
  if (end > 0 && text[end - 1] == '\r') --end;
  text.resize(end);
  return text;
}

// Runs the program on each call and keeps the whole trimmed output, not just its first line;
// nothing is remembered here.
std::optional<std::string> installed_version(const std::filesystem::path& path) {
  if (!path_exists(path)) return std::nullopt;
  auto run = run_captured(path, {"--version"});
  if (!run || !run->status.success()) return std::nullopt;
  return std::string(trim(decode_utf8_lossy(run->out)));
}

// Returns the first space-separated word that starts with a digit, after dropping a "v" that
// stands before one: "deno 2.9.6 (stable)" gives "2.9.6" and "v22.1.0" gives "22.1.0". Doubled
// spaces only produce empty words, which are skipped.
std::optional<std::string> version_token(std::string_view line) {
  while (!line.empty()) {
    auto end = line.find(' ');
    std::string_view word = line.substr(0, end);
    if (word.starts_with('v') && word.size() > 1 &&
        std::isdigit(static_cast<unsigned char>(word[1])))
      word.remove_prefix(1);
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
      return std::string(word);
    if (end == std::string_view::npos) break;
    line.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Reads numbers split by "." or "-" and stops at anything else: "2023-12-09" gives 2023, 12, 9 and
// "2.9.6+abc" gives 2, 9, 6. Nothing when the text does not start with a digit.
std::optional<std::vector<unsigned long>> version_numbers(std::string_view text) {
  std::vector<unsigned long> numbers;
  std::size_t at = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    unsigned long value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
      value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
    numbers.push_back(value);
    if (at + 1 < text.size() && (text[at] == '.' || text[at] == '-'))
      ++at;
    else
      break;
  }
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

bool version_at_least(std::string_view version, std::string_view minimum) {
  auto have = version_numbers(version);
  auto need = version_numbers(minimum);
  // A version that cannot be read never meets a minimum.
  if (!have || !need) return false;
  // Missing trailing numbers count as 0: "22" is "22.0.0".
  for (std::size_t i = 0; i < std::max(have->size(), need->size()); ++i) {
    unsigned long a = i < have->size() ? (*have)[i] : 0;
    unsigned long b = i < need->size() ? (*need)[i] : 0;
    // The first differing number decides, compared as a number: 2.10.0 is above 2.3.0 because 10 >
    // 3, though as text it would sort below.
    if (a != b) return a > b;
  }
  return true;
}

std::optional<std::string> remembered_version(
    const std::filesystem::path& program, const VersionQuery& ask,
    const std::optional<std::filesystem::path>& memo_file) {
  // Taken before the program is asked: if the file is replaced meanwhile, the answer is stored
  // under the old identity and no longer matches at the next call.
  auto identity = file_identity(program);
  if (!identity) return std::nullopt;
  {
    std::lock_guard lock(memory_mutex);
    auto found = memory().find(program);
    if (found != memory().end() && found->second.identity == *identity)
      return found->second.version;
  }
  std::optional<std::string> version;
  if (memo_file) {
    if (auto memo = read_memo(*memo_file); memo && memo->identity == *identity)
      version = memo->version;
  }
  if (!version) {
    version = ask(program);
    // Failed, empty or multi-line answers go back to the caller unstored, so the next call asks
    // again.
    if (!version || version->empty() || version->find('\n') != std::string::npos) return version;
    // The file is a shortcut only; losing it costs one more run.
    if (memo_file)
      (void)replace_file(*memo_file, memo_text(*identity, *version), Durability::relaxed);
  }
  std::lock_guard lock(memory_mutex);
  // Overwrites an entry left by an earlier file at the same path.
  memory()[program] = Remembered{*identity, *version};
  return version;
}

// Looks in memory and then in the memo file, like remembered_version, but reports needs_run where
// that one would start the program.
VersionAtHand version_known_without_running(const std::filesystem::path& program,
                                            const std::optional<std::filesystem::path>& memo_file) {
  auto identity = file_identity(program);
  if (!identity) return {};
  {
    std::lock_guard lock(memory_mutex);
    auto found = memory().find(program);
    if (found != memory().end() && found->second.identity == *identity)
      return {.needs_run = false, .version = found->second.version};
  }
  if (!memo_file) return {.needs_run = true, .version = std::nullopt};
  auto memo = read_memo(*memo_file);
  if (!memo || memo->identity != *identity) return {.needs_run = true, .version = std::nullopt};
  std::lock_guard lock(memory_mutex);
  // Copies the memo into memory, so later calls need not read the file while the program stays
  // unchanged.
  memory()[program] = *memo;
  return {.needs_run = false, .version = memo->version};
}

}  // namespace pellora
