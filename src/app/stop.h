// Stop requests: the first SIGINT/SIGTERM/SIGHUP lets the current class finish, the
// second ends the process at once.
#pragma once

#include "core/mystuff.h"

// Remembers the record for the handler and installs it for SIGINT, SIGTERM and SIGHUP
// (SIGHUP only when it is not ignored at start, as under nohup); on Windows for Ctrl-C,
// Ctrl-Break, closing the console, log-off and shut-down.
void install_stop_handlers(mystuff_t* mystuff);
