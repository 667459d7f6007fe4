// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace pellora {

// The desktop opener. Each call answers `done` later on the main loop.
using OpenerDone = std::function<void(std::expected<void, std::string>)>;

// Any address (file, http, mailto...) with the desktop's default handler. A
// file without one is offered in the "Open With" chooser, over `parent`.
void open_with_default_handler(const std::string& uri, OpenerDone done,
                               GtkWindow* parent = nullptr);
// A file with its default application; "The file was moved or deleted" when
// nothing is at the path.
void open_path(const std::string& path, OpenerDone done, GtkWindow* parent = nullptr);
// Shows the file in the file manager (org.freedesktop.FileManager1), or
// opens its folder when no file manager answers.
void reveal_item(const std::string& path, OpenerDone done, GtkWindow* parent = nullptr);

}  // namespace pellora
