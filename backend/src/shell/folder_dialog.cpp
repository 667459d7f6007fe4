// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/folder_dialog.hpp"

#include <gtk/gtk.h>

#include "core/i18n.hpp"
#include "core/utf8.hpp"
#include "shell/gobject.hpp"

namespace pellora {

// Runs the native chooser in a nested main loop and turns its answer into a UTF-8 path, or nothing
// when there is no accepted folder with a local path.
std::optional<std::string> choose_folder_with_dialog(const std::string& current) {
  auto dialog =
      adopt(gtk_file_chooser_native_new(tr("Choose where to save videos"), nullptr,
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", nullptr));
  if (!current.empty() && g_file_test(current.c_str(), G_FILE_TEST_IS_DIR))
    (void)gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog.get()), current.c_str());
  gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  // This is null when the chosen location has no local path.
  GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get())));
  if (!folder) return std::nullopt;
  // File names are bytes in any encoding, so the result may differ from the name on disk.
  return decode_utf8_lossy(folder.get());
}

}  // namespace pellora
