// Stop requests: the first SIGINT/SIGTERM/SIGHUP lets the current class finish, the
// second ends the process at once.
#pragma once

#include <atomic>

// Remembers the counter and the print mode for the handler and installs on_stop_signal()
// for SIGINT, SIGTERM and SIGHUP (SIGHUP only when it is not ignored at start, as under
// nohup).
void install_stop_handlers(std::atomic<int>* stop_requests, int print_mode);
// The handler: counts the request in the counter and says what happens next.
void on_stop_signal(int signal_number);
