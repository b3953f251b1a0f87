// Settings file "zorfel.ini": the key readers and the settings table that fills run_settings.
#pragma once

#include "config/run_settings.h"

// Name of the settings file, opened in the current directory.
constexpr const char* SETTINGS_FILE = "zorfel.ini";

// Fills every field of `settings` from "zorfel.ini", printing a warning for each key
// that is missing or out of range and echoing the values in effect (verbosity >= 1).
// Output goes to standard output only. Returns 0 always.
int read_settings(run_settings* settings);

// As read_settings(), but reads the settings from the file `filename`.
int read_settings_from(run_settings* settings, const char* filename);

// Scans `filename` for the first line "<key>=<integer>" (key in column 1, "=" right after
// it) and stores the integer in *value. Returns 0 when found, 1 when the file cannot be
// opened or no line gives a number (then *value is untouched).
int read_setting_int(const char* filename, const char* key, int* value);

// Scans `filename` for the first line "<key>=<text>" with a non-empty text and stores at
// most min(capacity, 250) - 1 characters of it, zero-terminated, in buffer. Returns 0 when
// found, 1 otherwise (then buffer is untouched).
int read_setting_string(const char* filename, const char* key, char* buffer, int capacity);
