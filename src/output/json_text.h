// Text values for the JSON results file.
#pragma once

#include <string>

// `text` as the contents of a JSON string: quote and backslash get a backslash, control
// characters their short escape or \u00XX, well-formed UTF-8 sequences are copied, and a
// byte that is not part of one becomes \u00XX, so the result is always valid UTF-8.
std::string json_escape(const char* text);

// The "program" member's object of the JSON records: zorfel, its version, and
// `kernel_name` as the subversion, e.g. {"name":"zorfel", "version":"0.23-beta",
// "subversion":"barrett76_mul32_gs"}.
std::string json_program_object(const char* kernel_name);
