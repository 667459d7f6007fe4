// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/run.hpp"

// Hands the command line to `run`, whose result becomes the exit status.
int main(int argc, char** argv) { return pellora::run(argc, argv); }
