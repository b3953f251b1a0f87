// Stop requests: the first SIGINT/SIGTERM/SIGHUP lets the current class finish, the
// second ends the process at once.
#pragma once

#include "core/mystuff.h"

// Remembers the record for the handler and installs on_stop_signal() for SIGINT, SIGTERM
// and SIGHUP (SIGHUP only when it is not ignored at start, as under nohup).
void install_stop_handlers(mystuff_t* mystuff);
// The handler: counts the request in stop_requests and says what happens next.
void on_stop_signal(int signal_number);
