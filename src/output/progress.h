// The progress line printed after every class: the ProgressFormat template filled
// with the class statistics, and the ProgressHeader above it when due.
#pragma once

#include <ctime>

#include "core/mystuff.h"

// Receives one piece of an expanded progress line.
typedef void (*progress_piece_fn)(void* context, const char* piece);

// Expands mystuff->progress_format (up to 250 characters of it) with the line end of
// the mode and hands the text to `emit` in pieces: a piece is passed on as soon as it is
// longer than 200 characters, the rest at the end. `local_time` fills %d and %T; when it
// is null the local time is taken once, at the first %d or %T. Writes nothing in the record.
void format_progress_line(const mystuff_t* mystuff, const struct tm* local_time, progress_piece_fn emit, void* context);

// Prints the progress line of the class just finished through the console-and-log printer,
// preceded by the header when header_countdown is 0 (then reset to 20; counted down per
// line in full print mode only). Prints nothing in mode 1.
void print_progress_line(mystuff_t* mystuff);
