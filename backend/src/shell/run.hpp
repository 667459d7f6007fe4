// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pellora {

// The program. `pellora --help` and `--version` print and end with 0; an
// argument that is not an http or https address ends it with 2 and one line
// on standard error. Addresses go to the window's address field; when
// Pellora already runs on the session bus, to its window instead. Otherwise
// it claims the data folder, builds the shell, shows the window and
// runs the GTK main loop until the window closes or SIGTERM, SIGINT or SIGHUP
// comes. Answers 101 when the folder is held by another Pellora or the shell
// cannot be built (after "error while running Pellora: <why>" on standard
// error); otherwise running downloads are stopped and stored to continue
// first at the next start, and the process ends.
int run(int argc, char** argv);

}  // namespace pellora
