#include "tools/tool_version.hpp"

#include <sys/stat.h>

#include <charconv>
#include <map>
#include <mutex>
#include <sstream>

#include "core/files.hpp"

namespace pellora {
namespace {

struct Remembered {
  FileIdentity identity;
  std::string version;
};

std::mutex memory_mutex;
std::map<std::filesystem::path, Remembered>& memory() {
  static std::map<std::filesystem::path, Remembered> remembered;
  return remembered;
}

// "<device> <inode> <size> <modified ns>\n<version>\n"
std::string memo_text(const FileIdentity& id, const std::string& version) {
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
  if (!(in >> memo.identity.device >> memo.identity.inode >> memo.identity.size >>
        memo.identity.modified_ns))
    return std::nullopt;
  in.ignore(1);
  if (!std::getline(in, version) || version.empty()) return std::nullopt;
  memo.version = std::move(version);
  return memo;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size,
                      std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<std::string> remembered_version(
    const std::filesystem::path& program, const VersionQuery& ask,
    const std::optional<std::filesystem::path>& memo_file) {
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
    if (!version || version->empty() || version->find('\n') != std::string::npos) return version;
    // The file is a shortcut only; losing it costs one more run.
    if (memo_file)
      (void)replace_file(*memo_file, memo_text(*identity, *version), Durability::relaxed);
  }
  std::lock_guard lock(memory_mutex);
  memory()[program] = Remembered{*identity, *version};
  return version;
}

std::optional<std::optional<std::string>> version_known_without_running(
    const std::filesystem::path& program, const std::optional<std::filesystem::path>& memo_file) {
  auto identity = file_identity(program);
  if (!identity) return std::optional<std::string>();
  {
    std::lock_guard lock(memory_mutex);
    auto found = memory().find(program);
    if (found != memory().end() && found->second.identity == *identity)
      return std::optional<std::string>(found->second.version);
  }
  if (!memo_file) return std::nullopt;
  auto memo = read_memo(*memo_file);
  if (!memo || memo->identity != *identity) return std::nullopt;
  std::lock_guard lock(memory_mutex);
  memory()[program] = *memo;
  return std::optional<std::string>(memo->version);
}

}  // namespace pellora
