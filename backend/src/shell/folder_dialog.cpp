// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/folder_dialog.hpp"

#include <optional>
#include <utility>

#include "core/i18n.hpp"
#include "core/utf8.hpp"

namespace pellora {

FolderDialog::FolderDialog(GtkWindow* window) : window_(window) {}

FolderDialog::~FolderDialog() {
  if (!dialog_) return;
  g_signal_handlers_disconnect_by_data(dialog_.get(), this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
  // The waiting answers are dropped: each settles its page call unanswered.
}

void FolderDialog::choose(const std::string& current, FolderChosen chosen) {
  waiting_.push_back(std::move(chosen));
  if (dialog_) return;
  dialog_ = adopt(gtk_file_chooser_native_new(tr("Choose where to save videos"), window_,
                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, tr("_Select"),
                                              nullptr));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_.get()), TRUE);
  if (!current.empty() && g_file_test(current.c_str(), G_FILE_TEST_IS_DIR))
    (void)gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog_.get()), current.c_str());
  g_signal_connect(dialog_.get(), "response", G_CALLBACK(responded), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_.get()));
}

void FolderDialog::responded(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* self = static_cast<FolderDialog*>(data);
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (name) folder = decode_utf8_lossy(name.get());
  }
  // As GTK's own example does, the picker goes within its response. An
  // answer may ask again; that opens a new one.
  self->dialog_.reset();
  for (auto& answer : std::exchange(self->waiting_, {})) answer(folder);
}

}  // namespace pellora
