// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/i18n.hpp"

#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ranges>
#include <system_error>

#ifndef PELLORA_LOCALE_DIR
#define PELLORA_LOCALE_DIR "/usr/share/locale"
#endif

namespace pellora {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The language of one locale name or LANGUAGE entry: a code we have, "" for
// English or the C locale, none for a language without a catalogue.
std::optional<std::string> language_of(std::string_view name,
                                       std::span<const std::string_view> languages) {
  name = name.substr(0, name.find('@'));
  name = name.substr(0, name.find('.'));
  if (name.empty()) return std::nullopt;
  if (name == "C" || name == "POSIX") return "";
  auto known = [&](std::string_view code) {
    return std::ranges::find(languages, code) != languages.end();
  };
  if (known(name)) return std::string(name);
  const auto base = name.substr(0, name.find('_'));
  if (known(base)) return std::string(base);
  if (base == "en") return "";
  return std::nullopt;
}

struct Translations {
  std::mutex switching;
  std::string desktop;
  std::optional<std::string> desktop_variable;
};

Translations& translations() {
  static Translations state;
  return state;
}

// Points the text domain at the catalogues beside the program
// (`<exe>/../share/locale`) or else at the installed prefix's, in UTF-8.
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

LocaleVariables locale_variables() {
  return {variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")};
}

}  // namespace

const char* tr(const char* msgid) { return dgettext(kTextDomain, msgid); }

const char* trn(const char* singular, const char* plural, std::size_t n) {
  // gettext takes an unsigned long; counts beyond it read as "many" anyway.
  return dngettext(kTextDomain, singular, plural, static_cast<unsigned long>(n));
}

bool is_translation_language(std::string_view code) {
  return std::ranges::find(translation_languages(), code) != translation_languages().end();
}

std::string resolve_desktop_language(const LocaleVariables& variables,
                                     std::span<const std::string_view> languages) {
  const std::string& locale = !variables.lc_all.empty()        ? variables.lc_all
                              : !variables.lc_messages.empty() ? variables.lc_messages
                                                               : variables.lang;
  // As gettext does, LANGUAGE counts only outside the C locale.
  if (locale.empty() || locale == "C" || locale == "POSIX") return "";
  for (const auto entry : std::views::split(std::string_view(variables.language), ':')) {
    if (auto code = language_of(std::string_view(entry.begin(), entry.end()), languages))
      return *code;
  }
  return language_of(locale, languages).value_or("");
}

void start_translations() {
  auto& state = translations();
  const auto variables = locale_variables();
  state.desktop = resolve_desktop_language(variables, translation_languages());
  if (const char* given = std::getenv("LANGUAGE")) state.desktop_variable = given;
  // Messages only: numbers keep the C locale. gettext ignores LANGUAGE in
  // the C locale, and other languages' locales are seldom installed.
  const char* messages = std::setlocale(LC_MESSAGES, "");
  if (messages == nullptr || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  bind_text_domain();
  // Made here, while no other thread reads the environment: from now on a
  // change only replaces the value, which glibc does with one pointer store
  // and never frees, so a getenv in another thread sees the old or the new.
  use_language("");
}

const std::string& desktop_language() { return translations().desktop; }

const std::optional<std::string>& desktop_language_variable() {
  return translations().desktop_variable;
}

void use_language(std::string_view setting) {
  auto& state = translations();
  std::lock_guard lock(state.switching);
  const std::string code = is_translation_language(setting) ? std::string(setting) : state.desktop;
  // "C" in LANGUAGE stops gettext's search: English.
  setenv("LANGUAGE", code.empty() ? "C" : code.c_str(), 1);
  // gettext keeps what it translated, tagged with a counter that textdomain
  // bumps under its lock; naming the same domain again is the documented
  // signal that the environment changed.
  textdomain(textdomain(nullptr));
}

}  // namespace pellora
