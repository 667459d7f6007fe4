// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/file_dialog.hpp"

#include <optional>
#include <utility>

#include "core/i18n.hpp"
#include "core/utf8.hpp"

namespace pellora {

// Shows one native file chooser at a time and queues the callbacks that wait for it. choose adds a
// callback and opens the chooser if none is open; responded turns the response into an optional
// file name, lets the chooser go and gives every queued callback that same result.
FileDialog::FileDialog(GtkWindow* window) : window_(window) {}

FileDialog::~FileDialog() {
  if (!dialog_) return;
  // Disconnected first, so that no response can reach this object while it is being destroyed.
  g_signal_handlers_disconnect_by_data(dialog_.get(), this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
}

void FileDialog::choose(const FileRequest& request, const std::string& folder,
                        FolderChosen chosen) {
  // Queued before the check below, so a request made while the chooser is open still gets its
  // answer.
  waiting_.push_back(std::move(chosen));
  if (dialog_) return;
  const bool save = request.action == FileRequest::Action::save;
  dialog_ = adopt(gtk_file_chooser_native_new(
      save ? tr("Export the download history") : tr("Import a list of addresses"), window_,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? tr("_Export") : tr("_Import"), nullptr));
  auto* chooser = GTK_FILE_CHOOSER(dialog_.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_.get()), TRUE);
  if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
    (void)gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  g_signal_connect(dialog_.get(), "response", G_CALLBACK(responded), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_.get()));
}

void FileDialog::responded(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* self = static_cast<FileDialog*>(data);
  // Stays empty when the user cancels or the choice has no local file name.
  std::optional<std::string> file;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (name) file = decode_utf8_lossy(name.get());
  }
  self->dialog_.reset();
  // The list is emptied before the first answer runs, so an answer may call choose again without
  // disturbing this loop.
  for (auto& answer : std::exchange(self->waiting_, {})) answer(file);
}

}  // namespace pellora
