// SPDX-License-Identifier: GPL-3.0-or-later
// Linked against the core only: this include must fail to compile, because
// the download engine sits above the core. A layer test builds it and expects
// the failure; if it ever compiles, the layers no longer hold.
#include "downloads/download_engine.hpp"
