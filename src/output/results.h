// Findings: the factor lines of each class and the result record of each run, on the
// console and appended to the text and JSON results files.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "core/mystuff.h"

// Reports factor `index` (0..9, `text` its decimal text) or, for index >= 10, the
// overflow summary with index - 10 factors not shown (`text` ignored, may be null).
// Mode 0 prints and appends to results_file, mode 2 only prints, mode 1 does nothing.
// Every write is checked and flushed to disk; a record that cannot be written prints
// "ERROR: cannot write the result of M%u to \"%s\": %s\n" (console and log) and counts
// in results_unwritten.
void report_factor(mystuff_t* mystuff, int index, const char* text);

// Prints "ERROR: discarding incorrect factor %s reported by the GPU for M%u\n" with the
// factor's decimal text and the exponent to the console and the log.
void print_discarded_factor(mystuff_t* mystuff, const char* factor_text, unsigned int exponent);

// Writes the result record of the run that found `factors` factors in total: the line
// on the console (modes 0 and 2) and in results_file, the JSON line in results_json_file
// (mode 0 only). Both files take the record, flushed to disk, or neither does: on a
// failure the ERROR line above is printed, a record already appended to the other file is
// cut off again, and results_unwritten counts it.
void write_result_records(mystuff_t* mystuff, int factors);

// The JSON line of a result record (without its line feed) with the given timestamp
// text; the texts from the settings and the assignment are escaped (json_text.h), so the
// line is valid JSON and valid UTF-8 for any bytes in them.
std::string json_result_record(const mystuff_t* mystuff, int factors, const char* timestamp);

// Appends the time line "[Mon Dec  1 09:05:07 2026]" (current time, UTC) to `file`.
void write_result_timestamp(FILE* file);

// The 24 characters of the time line for `utc` into `out` (at least 32 characters).
void result_time_text(const struct tm* utc, char* out);
// The JSON timestamp "%Y-%m-%d %H:%M:%S" for `utc` into `out` (at least 32 characters).
void json_time_text(const struct tm* utc, char* out);
