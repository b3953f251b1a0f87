// Console and log output: the console-and-log printer and the log it writes to.
#pragma once

#include <cstdio>

#include "core/compiler.h"

// Prints to standard output and, when a log stream is set, appends the same text to it.
void console_log_printf(const char* format, ...) ZORFEL_PRINTF_FORMAT(1, 2);

// The log stream console_log_printf() appends to (null: none). The caller opens and
// closes the stream; the printer only writes to it.
void console_set_log_stream(FILE* stream);
FILE* console_log_stream();
