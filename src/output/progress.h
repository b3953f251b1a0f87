// The progress line printed after every class: the ProgressFormat template filled
// with the class statistics, and the ProgressHeader above it when due.
#pragma once

#include <ctime>

#include "config/run_settings.h"
#include "output/class_stats.h"
#include "output/stage_view.h"

// Receives one piece of an expanded progress line.
typedef void (*progress_piece_fn)(void* context, const char* piece);

// Expands settings.progress_format (up to 250 characters of it) with the line end of
// the mode and hands the text to `emit` in pieces: a piece is passed on as soon as it is
// longer than 200 characters, the rest at the end. `local_time` fills %d and %T; when it
// is null the local time is taken once, at the first %d or %T. A pure function of its inputs
// (and of the clock when `local_time` is null).
void format_progress_line(const run_settings& settings, const stage_view& stage, const class_stats& stats,
                          const struct tm* local_time, progress_piece_fn emit, void* context);

// Prints the progress line of the class just finished through the console-and-log printer,
// preceded by the header when it is due: on the first line after reset_progress_header(),
// then every 20 lines in full print mode (the countdown runs in full print mode only).
// Prints nothing in mode 1.
void print_progress_line(const run_settings& settings, const stage_view& stage, const class_stats& stats);

// Makes the header due again: the first progress line of a stage shows it.
void reset_progress_header();
