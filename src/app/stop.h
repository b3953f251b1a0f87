// Stop requests: the first SIGINT/SIGTERM/SIGHUP lets the current class finish, the
// second ends the process at once.
#pragma once

#include <atomic>

// Remembers the counter and the print mode for the handler and installs it for SIGINT,
// SIGTERM and SIGHUP (SIGHUP only when it is not ignored at start, as under nohup); on
// Windows for Ctrl-C, Ctrl-Break, closing the console, log-off and shut-down.
void install_stop_handlers(std::atomic<int>* stop_requests, int print_mode);
