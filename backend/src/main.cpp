// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/run.hpp"

int main() { return pellora::run(); }
