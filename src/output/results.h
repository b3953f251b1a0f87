// Findings: the factor lines of each class and the result record of each run, on the
// console and appended to the text and JSON results files.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "config/run_settings.h"
#include "output/stage_view.h"

// Reports factor `index` (0..9, `text` its decimal text) or, for index >= 10, the
// overflow summary with index - 10 factors not shown (`text` ignored, may be null).
// Mode 0 prints the line and queues it for results_file, mode 2 only prints, mode 1 does
// nothing. The queue goes to the file with write_queued_factor_lines(), once the class's
// checkpoint holds the factors: a kill then never makes a restart find and write them twice.
void report_factor(const run_settings& settings, const stage_view& stage, int index, const char* text);

// Appends the queued factor lines to results_file as one block, flushed to disk, and
// empties the queue. True when they were written (or none were queued); otherwise prints
// "ERROR: cannot write the result of M%u to \"%s\": %s\n" (console and log) and returns
// false; the caller counts the record as unwritten.
[[nodiscard]] bool write_queued_factor_lines(const run_settings& settings, const stage_view& stage);

// Empties the queue without writing it (a stage that starts afresh).
void discard_queued_factor_lines();

// For every factor of `factor_list` (quoted decimals separated by commas) whose line
// "M%u has a factor: %s [TF:%d:%d..." results_file does not hold yet, appends that line
// (mode 0 only): the factors a stage restored from its checkpoint, whose lines a stop or
// a failed write may have kept out of the file. False, with the ERROR line, when the file
// cannot be read or written.
[[nodiscard]] bool write_missing_factor_lines(const run_settings& settings, const stage_view& stage,
                                              const char* factor_list);

// Prints "ERROR: discarding incorrect factor %s reported by the GPU for M%u\n" with the
// factor's decimal text and the exponent to the console and the log.
void print_discarded_factor(const char* factor_text, unsigned int exponent);

// Writes the result record of the run that found `factors` factors in total: the line
// on the console (modes 0 and 2) and in results_file, the JSON line in results_json_file
// (mode 0 only). Both files take the record, flushed to disk, or neither does: on a
// failure the ERROR line above is printed, a record already appended to the other file is
// cut off again, and the caller counts the record as unwritten. With `may_be_written_already` (a stage
// resumed after all its classes, whose records a kill may have cut off from their mark), a
// file whose last line is this record already (the time stamps aside) is not written again.
// A non-empty `proof_line` goes to PROOF_FILE_NAME with the same care, as a third file of
// the record. True when every file holds the record.
[[nodiscard]] bool write_result_records(const run_settings& settings, const stage_view& stage, int factors,
                                        bool may_be_written_already = false,
                                        const std::string& proof_line = std::string());

// The file of the stages' proof lines (src/proof).
constexpr const char* PROOF_FILE_NAME = "proof.json.txt";

// The JSON line of a result record (without its line feed) with the given timestamp
// text; the texts from the settings and the assignment are escaped (json_text.h), so the
// line is valid JSON and valid UTF-8 for any bytes in them.
std::string json_result_record(const run_settings& settings, const stage_view& stage, int factors,
                               const char* timestamp);

// Appends the time line "[Mon Dec  1 09:05:07 2026]" (current time, UTC) to `file`.
void write_result_timestamp(FILE* file);

// The 24 characters of the time line for `utc` into `out` (at least 32 characters).
void result_time_text(const struct tm* utc, char* out);
// The JSON timestamp "%Y-%m-%d %H:%M:%S" for `utc` into `out` (at least 32 characters).
void json_time_text(const struct tm* utc, char* out);
