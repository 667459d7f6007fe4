// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/folder_dialog.hpp"

#include <gtk/gtk.h>

#include "core/utf8.hpp"
#include "shell/gobject.hpp"

namespace pellora {

std::optional<std::string> choose_folder_with_dialog() {
  auto dialog =
      adopt(gtk_file_chooser_native_new("Choose where to save videos", nullptr,
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
  gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get())));
  if (!folder) return std::nullopt;
  return decode_utf8_lossy(folder.get());
}

}  // namespace pellora
