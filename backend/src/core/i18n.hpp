// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// Marks a text for the catalogue where it is stored before it is shown; the
// place that shows it passes it through tr().
#define N_(text) text

namespace pellora {

inline constexpr const char* kTextDomain = "pellora";

// The text in the user's language, or `msgid` itself (the same pointer) when
// no catalogue has it.
const char* tr(const char* msgid);

// The form of `singular`/`plural` that `n` takes in the user's language.
const char* trn(const char* singular, const char* plural, std::size_t n);

// Points the text domain at the catalogues beside the program
// (`<exe>/../share/locale`) or else at the installed prefix's, in UTF-8.
void bind_text_domain();

}  // namespace pellora
