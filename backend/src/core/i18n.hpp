// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Marks a text for the catalogue where it is stored before it is shown; the
// place that shows it passes it through tr().
#define N_(text) text

namespace pellora {

inline constexpr const char* kTextDomain = "pellora";

// The text in the user's language, or `msgid` itself (the same pointer) when
// no catalogue has it.
const char* tr(const char* msgid);

// A catalogue text kept in a constant (marked with N_()), which becomes the
// text in the user's language when it is made a string, so that a constant
// returned as an error is never sent untranslated.
struct CatalogueText {
  const char* msgid;
  operator std::string() const { return tr(msgid); }
};

// The form of `singular`/`plural` that `n` takes in the user's language.
const char* trn(const char* singular, const char* plural, std::size_t n);

// The languages po/LINGUAS names, in its order (generated into the build).
std::span<const std::string_view> translation_languages();
bool is_translation_language(std::string_view code);

// gettext's variables as the environment holds them ("" when unset).
struct LocaleVariables {
  std::string language;  // LANGUAGE, a colon list
  std::string lc_all;
  std::string lc_messages;
  std::string lang;
};

// The code of `languages` the desktop asks for, in gettext's order: the first
// entry of LANGUAGE we have, else LC_ALL, LC_MESSAGES or LANG, whichever is
// set first, as ll_CC then ll. "" for English, the C locale and the unknown.
std::string resolve_desktop_language(const LocaleVariables& variables,
                                     std::span<const std::string_view> languages);

// Once at start-up, before any other thread: the messages' locale from the
// environment (C.UTF-8 when that names none installed, so that LANGUAGE
// counts), the domain bound, the desktop's language noted and LANGUAGE set
// to it.
void start_translations();

// The desktop's language as start_translations found it ("" before).
const std::string& desktop_language();

// LANGUAGE as the desktop gave it, for the programs opened for the user.
const std::optional<std::string>& desktop_language_variable();

// The native texts in `setting` (a code of translation_languages(), or ""
// for the desktop's language) from now on, in every thread.
void use_language(std::string_view setting);

}  // namespace pellora
