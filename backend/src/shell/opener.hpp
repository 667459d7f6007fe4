// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace pellora {

class DownloadList;

// The desktop opener. Each call answers `done` later on the main loop, or
// at once when it refuses.
using OpenerDone = std::function<void(std::expected<void, std::string>)>;

// A web address with the desktop's default handler; the caller checks that
// it is one (is_web_page_url).
void open_web_page(const std::string& url, OpenerDone done);
// The file of a history record with its default application, or the "Open
// With" chooser over `parent` when the desktop has none for its type;
// "The file was moved or deleted" when nothing is at the path. A path that no
// record holds is refused (see recorded_file).
void open_path(DownloadList& history, const std::string& path, OpenerDone done,
               GtkWindow* parent = nullptr);
// Shows the file of a history record in the file manager
// (org.freedesktop.FileManager1), or opens its folder when no file manager
// answers; refused as open_path refuses.
void reveal_item(DownloadList& history, const std::string& path, OpenerDone done,
                 GtkWindow* parent = nullptr);

}  // namespace pellora
