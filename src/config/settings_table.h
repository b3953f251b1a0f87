// The keys of the settings file in the order they are read: default, limits and the
// wording of their warnings, in one place. read_settings() applies the rows; the
// commented zorfel.ini shipped with the program lists the same keys and defaults.
#pragma once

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

struct setting_t {
  const char* key;
  setting_rule_t rule;
  int default_value;         // integer keys
  int min;                   // integer keys: the accepted values are min .. max
  int max;
  bool zero_allowed;         // 0 is accepted below min as well (it turns the feature off)
  const char* fallback;      // RULE_MUST_BE, RULE_READ_FALLBACK: the end of both warnings,
                             // a printf text that may show the default or fallback value
  const char* default_text;  // RULE_TEXT
  int capacity;              // RULE_TEXT: the buffer capacity, terminator included
  bool quiet_when_missing;   // no warning when the key is missing
  bool host_build_only;      // read only by the host build (a setting of the host device)
};

enum setting_id_t {
  SETTING_SIEVE_PRIMES,
  SETTING_SIEVE_PRIMES_ADJUST,
  SETTING_SIEVE_PRIMES_MIN,
  SETTING_SIEVE_PRIMES_MAX,
  SETTING_NUM_STREAMS,
  SETTING_CPU_STREAMS,
  SETTING_GRID_SIZE,
  SETTING_SIEVE_ON_GPU,
  SETTING_GPU_SIEVE_PRIMES,
  SETTING_GPU_SIEVE_SIZE,
  SETTING_GPU_SIEVE_PROCESS_SIZE,
  SETTING_CHECKPOINTS,
  SETTING_CHECKPOINT_DELAY,
  SETTING_WORK_FILE_ADD_DELAY,
  SETTING_STAGES,
  SETTING_STOP_AFTER_FACTOR,
  SETTING_PRINT_MODE,
  SETTING_V5_USER_ID,
  SETTING_COMPUTER_ID,
  SETTING_PROGRESS_HEADER,
  SETTING_PROGRESS_FORMAT,
  SETTING_ALLOW_SLEEP,
  SETTING_TIME_STAMP_IN_RESULTS,
  SETTING_HOST_THREADS,
  SETTING_COUNT
};

// Indexed by setting_id_t.
extern const setting_t settings_table[SETTING_COUNT];
