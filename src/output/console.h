// Console and log output: the console-and-log printer.
#pragma once

#include "core/compiler.h"
#include "core/mystuff.h"

// Prints to standard output and, when mystuff->log_stream is open, appends the same text to it.
void console_log_printf(mystuff_t* mystuff, const char* format, ...) ZORFEL_PRINTF_FORMAT(2, 3);
