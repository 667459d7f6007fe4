// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pellora {

// The program: claims the data folder, builds the shell, shows the window and
// runs the GTK main loop until the window closes or SIGTERM, SIGINT or SIGHUP
// comes. Answers 101 when the folder is held by another Pellora or the shell
// cannot be built (after "error while running Pellora: <why>" on standard
// error); otherwise running downloads are stopped and stored "paused", and
// the process ends.
int run();

}  // namespace pellora
