#pragma once

namespace pellora {

// The program: builds the shell, shows the window and runs the GTK main loop
// until the window closes. Answers 101 when the shell cannot be built (after
// "error while running Pellora: <why>" on standard error); on a normal close
// the process ends at once, without waiting for downloads still running.
int run();

}  // namespace pellora
