// The command line: options handled from left to right, options that end the
// program act when they are reached, unknown arguments are warned about and skipped.
#pragma once

#include "config/run_settings.h"

struct cmdline_options {
  int device;                // CUDA device number, 0 unless -d gives another
  bool from_work_file;       // false once -tf was accepted
  unsigned int tf_exponent;  // the -tf numbers
  int tf_bit_min;
  int tf_bit_max;
};

// Result of parse_command_line(): go on with start-up, or end the program with exit
// code 0 (end_success), 1 (end_failure) or 2 (end_unreadable_input: --verify-proof
// given a file that is no proof).
enum class cmdline_result { go_on, end_success, end_failure, end_unreadable_input };

// The exit code of a result that ends the program.
int cmdline_exit_code(cmdline_result result);

// Parses argv into *settings (mode, selftest_variant, verbosity, log_file) and *options.
// Returns go_on, or how the program ends when an option ends it.
[[nodiscard]] cmdline_result parse_command_line(int argc, char** argv, run_settings* settings,
                                                cmdline_options* options);

// Parses a whole argument as a base-10 number within [min, max] into *value; true on success.
[[nodiscard]] bool parse_number(const char* text, long long min, long long max, long long* value);
