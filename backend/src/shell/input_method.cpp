// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/input_method.hpp"

#include <gdk/gdkx.h>

#include <array>
#include <clocale>
#include <cstdlib>

#include "shell/gobject.hpp"

namespace pellora {

namespace {

// Works out which input method GTK would pick and swaps XIM for the built-in one when no XIM
// server runs. chosen_input_method decides from plain strings alone; avoid_serverless_xim gathers
// those strings from the environment, the GTK settings and the locale, then writes the replacement
// back.
constexpr std::string_view kXim = "xim";
constexpr std::string_view kBuiltIn = "gtk-im-context-simple";
// The languages GTK's XIM module names as its own.
constexpr std::array<std::string_view, 4> kXimLanguages{"ja", "ko", "th", "zh"};

// "xim:ibus" gives "xim"; without a colon find returns npos and the whole list is kept.
std::string_view first_entry(std::string_view list) { return list.substr(0, list.find(':')); }

// Whether an XIM server has announced itself on the screen (XIM_SERVERS).
bool xim_server_present() {
  GdkAtom servers = gdk_atom_intern_static_string("XIM_SERVERS");
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* raw = nullptr;
  gboolean found = gdk_property_get(gdk_get_default_root_window(), servers,
                                    gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type,
                                    &format, &length, &raw);
  GCharPtr data(reinterpret_cast<gchar*>(raw));
  return found && length > 0;
}

}  // namespace

std::string chosen_input_method(std::string_view variable, std::string_view setting,
                                std::string_view ctype_locale) {
  if (!first_entry(variable).empty()) return std::string(first_entry(variable));
  if (!setting.empty()) return std::string(setting);
  // "ja_JP.UTF-8" is cut to "ja", which is in the list; "C" stays "C" and matches nothing.
  const std::string_view language = ctype_locale.substr(0, ctype_locale.find_first_of("_.@"));
  for (auto xim_language : kXimLanguages)
    if (language == xim_language) return std::string(kXim);
  return "";
}

void avoid_serverless_xim(GdkDisplay* display, GtkSettings* settings) {
  if (display == nullptr || settings == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  gchar* raw = nullptr;
  // g_object_get returns a copy of the string, which GCharPtr then owns.
  g_object_get(settings, "gtk-im-module", &raw, nullptr);
  GCharPtr setting(raw);
  const char* variable = std::getenv("GTK_IM_MODULE");
  // A null locale only queries the current one and changes nothing.
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  // The screen is asked for a server only once XIM turns out to be the choice.
  if (chosen_input_method(variable ? variable : "", setting ? setting.get() : "",
                          locale ? locale : "") != kXim ||
      xim_server_present())
    return;
  // The variable outranks the setting; it exists already, so setting it
  // again only replaces its value.
  if (variable != nullptr) setenv("GTK_IM_MODULE", kBuiltIn.data(), 1);
  // Written in either case: without the variable, the setting alone decides.
  g_object_set(settings, "gtk-im-module", kBuiltIn.data(), nullptr);
}

}  // namespace pellora
