// The keys of the settings file in the order they are read. Each row holds all there is
// to know about its key: default, limits, the wording of its warnings, the field of
// settings it fills, its echo line, and the named rules that tie it to other keys.
// read_settings_from() is one loop over the rows; the commented zorfel.ini shipped with
// the program lists the same keys and defaults.
#pragma once

#include <cstddef>

#include "config/run_settings.h"

// What happens to a value outside a key's limits, and how its warnings read.
enum setting_rule_t {
  // Out of range gives the nearer limit: "Cannot read %s from zorfel.ini, using default
  // value (%d)", "Read %s=%d from zorfel.ini, using max value (%d)" / "... min value (%d)".
  RULE_CLAMP,
  // Out of range gives the default: "Cannot read %s from zorfel.ini, <fallback>",
  // "%s must be <the allowed values>, <fallback>".
  RULE_MUST_BE,
  // Out of range gives the default: "Cannot read %s from zorfel.ini, <fallback>",
  // "Read %s=%d from zorfel.ini, <fallback>".
  RULE_READ_FALLBACK,
  // Seconds, out of range gives the nearer limit: "Cannot read %s from zorfel.ini, set to
  // %ds by default", "Maximum value for %s is %ds", "Minimum value for %s is %ds".
  RULE_SECONDS,
  // Text: the first non-empty value, cut to the capacity; missing gives the default.
  RULE_TEXT,
};

// A text field of settings: where it starts and how many bytes it has.
struct text_field_t {
  char* text;
  size_t size;
};

// The echo line of a key: "  <label, padded to 26 columns><value>\n".
struct setting_echo_t {
  int verbosity;             // printed from this verbosity on (0: never)
  bool at_verbosity_only;    // printed at exactly that verbosity, not above
  const char* label;         // nullptr: the key itself
  const char* value_format;  // printf text of the value, "%d" or "%s" with its unit;
                             // nullptr: only the words below are ever printed
  // Integer keys: the word printed for the value 0, 1 or 2 instead of the value (nullptr:
  // none; a value without a word and without a format prints no line at all).
  // Text keys: words[0] is printed when the text is empty.
  const char* words[3];
};

// The rules by which one key depends on the others. Each is nullptr for a key without
// such a rule; they run in the order listed here, after the keys above were stored.
struct setting_hooks_t {
  // Whether the key is read at all; a key not read keeps its field's start value.
  bool (*is_read)(const run_settings* settings);
  // Narrows the row's limits lower .. upper by the values of keys read before.
  void (*narrow_limits)(const run_settings* settings, int* lower, int* upper);
  // Reshapes a value as read, before the limits apply, printing its own warnings.
  int (*reshape)(int value);
  // Checks the value within the limits against keys read before, printing its own
  // warnings, and returns the value in effect.
  int (*check_against_others)(const run_settings* settings, int value, int default_value);
};

struct setting_t {
  const char* key;
  setting_rule_t rule;
  int default_value;  // integer keys
  int min;            // integer keys: the accepted values are min .. max
  int max;
  bool zero_allowed;                                   // 0 is accepted below min as well (it turns the feature off)
  const char* fallback;                                // RULE_MUST_BE, RULE_READ_FALLBACK: the end of both warnings,
                                                       // a printf text that may show the default or fallback value
  const char* default_text;                            // RULE_TEXT
  int capacity;                                        // RULE_TEXT: the read limit, terminator included
  bool quiet_when_missing;                             // no warning when the key is missing
  bool host_build_only;                                // read only by the host build (a setting of the host device)
  int run_settings::*field;                            // integer keys: the field filled with the value in effect
  int (*stored_as)(int value);                         // integer keys: the field's form of the value
                                                       // (nullptr: the value itself)
  text_field_t (*text_field)(run_settings* settings);  // RULE_TEXT: the field filled
  setting_echo_t echo;
  setting_hooks_t hooks;
};

constexpr int SETTING_COUNT = 26;

// In the order the keys are read.
extern const setting_t settings_table[SETTING_COUNT];
