// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_dir.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pellora::testing {

// Gives tests a scratch folder, environment variables changed for one scope, and plain file
// helpers. Both classes act in the constructor and undo it in the destructor, so ScopedEnv objects
// for the same name must end in reverse order to bring the first value back. mkdtemp creates the
// folder and fills in the name pattern in place. Clean-up ignores errors, because a destructor
// must not throw.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellora-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The rights are added while the iterator stands on the folder, before increment() enters it.
    if (it->is_directory(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied before the change, since setenv may invalidate the pointer. An unset variable stays
  // distinct from an empty one.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (previous_)
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

void write_text_file(const std::filesystem::path& path, const std::string& contents,
                     bool executable) {
  std::filesystem::create_directories(path.parent_path());
  {
    // The inner scope closes the stream, so the contents are written out before the mode changes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
  }
  if (executable)
    std::filesystem::permissions(path, std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace);
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace pellora::testing
