// Text values for the JSON results file.
#pragma once

#include <string>

// `text` as the contents of a JSON string: quote and backslash get a backslash, control
// characters their short escape or \u00XX; every other byte is copied unchanged.
std::string json_escape(const char* text);
