// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace pellora {

// The input-method module GTK would give a text field, as GTK chooses it:
// GTK_IM_MODULE's first entry, else the desktop's gtk-im-module setting,
// else the one whose languages name the locale's ("xim" for Japanese,
// Chinese, Korean and Thai); "" where GTK's built-in one serves.
std::string chosen_input_method(std::string_view variable, std::string_view setting,
                                std::string_view ctype_locale);

// X's input method (XIM) with no XIM server stalls the web view: its first
// paint keeps no text and it takes no key. Where GTK would choose XIM and no
// server is there, the built-in input method is used instead. Before the
// first text field is made.
void avoid_serverless_xim(GdkDisplay* display, GtkSettings* settings);

}  // namespace pellora
