// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/i18n.hpp"

#include <libintl.h>

#include <filesystem>
#include <system_error>

#ifndef PELLORA_LOCALE_DIR
#define PELLORA_LOCALE_DIR "/usr/share/locale"
#endif

namespace pellora {

const char* tr(const char* msgid) { return dgettext(kTextDomain, msgid); }

const char* trn(const char* singular, const char* plural, std::size_t n) {
  // gettext takes an unsigned long; counts beyond it read as "many" anyway.
  return dngettext(kTextDomain, singular, plural, static_cast<unsigned long>(n));
}

void bind_text_domain() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  std::filesystem::path folder = PELLORA_LOCALE_DIR;
  if (!error) {
    const auto beside = exe.parent_path().parent_path() / "share" / "locale";
    if (std::filesystem::is_directory(beside, error)) folder = beside;
  }
  bindtextdomain(kTextDomain, folder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

}  // namespace pellora
