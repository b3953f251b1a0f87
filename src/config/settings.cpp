// Reads the keys of the settings table in their fixed order: one pass over the rows,
// each applying its default, limits and rules, warning about a missing or out-of-range
// value and echoing the value in effect. Everything here prints to standard output
// only, not the log.
#include "config/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/settings_table.h"

namespace {

#if defined(ZORFEL_CUDA_BUILD)
constexpr bool HOST_BUILD = false;
#else
constexpr bool HOST_BUILD = true;
#endif

// "0 or 1", "0, 1 or 2": the values of a key with a few allowed values.
void allowed_values(const setting_t& row, char* text, size_t size) {
  size_t used = 0;
  for (int v = row.min; v <= row.max && used < size; v++) {
    const char* separator = v == row.min ? "" : (v == row.max ? " or " : ", ");
    used += static_cast<size_t>(std::snprintf(text + used, size - used, "%s%d", separator, v));
  }
}

// The row's fallback text with its default filled in ("set to 1 by default").
void fallback_text(const setting_t& row, char* text, size_t size) {
  if (row.fallback == nullptr) {
    text[0] = '\0';
    return;
  }
  std::snprintf(text, size, row.fallback, row.default_value);
}

// An integer key without a usable line: its default, with the row's warning.
int missing_value(const setting_t& row) {
  if (row.quiet_when_missing) return row.default_value;
  char fallback[64];
  fallback_text(row, fallback, sizeof(fallback));
  switch (row.rule) {
    case RULE_SECONDS:
      std::printf("WARNING: Cannot read %s from zorfel.ini, set to %ds by default\n", row.key, row.default_value);
      break;
    case RULE_MUST_BE:
    case RULE_READ_FALLBACK: std::printf("WARNING: Cannot read %s from zorfel.ini, %s\n", row.key, fallback); break;
    default:
      std::printf("WARNING: Cannot read %s from zorfel.ini, using default value (%d)\n", row.key, row.default_value);
      break;
  }
  return row.default_value;
}

// An integer value outside lower .. upper: the default or the nearer limit, as the
// row's rule says, with its warning.
int out_of_range_value(const setting_t& row, int value, int lower, int upper) {
  char fallback[64];
  fallback_text(row, fallback, sizeof(fallback));
  switch (row.rule) {
    case RULE_MUST_BE: {
      char allowed[64] = "";
      allowed_values(row, allowed, sizeof(allowed));
      std::printf("WARNING: %s must be %s, %s\n", row.key, allowed, fallback);
      return row.default_value;
    }
    case RULE_READ_FALLBACK:
      std::printf("WARNING: Read %s=%d from zorfel.ini, %s\n", row.key, value, fallback);
      return row.default_value;
    case RULE_SECONDS:
      if (value > upper) {
        std::printf("WARNING: Maximum value for %s is %ds\n", row.key, upper);
        return upper;
      }
      std::printf("WARNING: Minimum value for %s is %ds\n", row.key, lower);
      return lower;
    default:
      if (value > upper) {
        std::printf("WARNING: Read %s=%d from zorfel.ini, using max value (%d)\n", row.key, value, upper);
        return upper;
      }
      std::printf("WARNING: Read %s=%d from zorfel.ini, using min value (%d)\n", row.key, value, lower);
      return lower;
  }
}

// The value in effect for an integer key: as read, reshaped, within the row's limits
// (narrowed by keys read before) and checked against those keys.
int int_value_in_effect(const char* file, const setting_t& row, const run_settings* settings) {
  int value;
  if (read_setting_int(file, row.key, &value) != 0) return missing_value(row);
  const setting_hooks_t& hooks = row.hooks;
  if (hooks.reshape != nullptr) value = hooks.reshape(value);
  int lower = row.min;
  int upper = row.max;
  if (hooks.narrow_limits != nullptr) hooks.narrow_limits(settings, &lower, &upper);
  bool accepted = (value >= lower && value <= upper) || (value == 0 && row.zero_allowed);
  if (!accepted) value = out_of_range_value(row, value, lower, upper);
  if (hooks.check_against_others != nullptr) value = hooks.check_against_others(settings, value, row.default_value);
  return value;
}

// "  <label padded to 26 columns><value>\n" when the verbosity asks for it.
void print_echo_line(const run_settings* settings, const setting_t& row, const char* value) {
  const setting_echo_t& echo = row.echo;
  if (echo.verbosity == 0 || settings->verbosity < echo.verbosity) return;
  if (echo.at_verbosity_only && settings->verbosity != echo.verbosity) return;
  std::printf("  %-26s%s\n", echo.label != nullptr ? echo.label : row.key, value);
}

void echo_int(const run_settings* settings, const setting_t& row, int value) {
  const setting_echo_t& echo = row.echo;
  const char* word = value >= 0 && value < 3 ? echo.words[value] : nullptr;
  char text[32];
  if (word != nullptr)
    std::snprintf(text, sizeof(text), "%s", word);
  else if (echo.value_format != nullptr)
    std::snprintf(text, sizeof(text), echo.value_format, value);
  else
    return;
  print_echo_line(settings, row, text);
}

void read_int_key(const char* file, const setting_t& row, run_settings* settings) {
  int value = int_value_in_effect(file, row, settings);
  settings->*row.field = row.stored_as != nullptr ? row.stored_as(value) : value;
  echo_int(settings, row, value);
}

// Text key: the field cleared, then the first non-empty value, else the row's default
// (with a warning unless the row is quiet).
void read_text_key(const char* file, const setting_t& row, run_settings* settings) {
  text_field_t field = row.text_field(settings);
  std::memset(field.text, 0, field.size);
  int capacity = std::min(row.capacity, static_cast<int>(field.size));
  if (read_setting_string(file, row.key, field.text, capacity) != 0) {
    if (!row.quiet_when_missing) std::printf("WARNING, no %s specified in zorfel.ini, using default\n", row.key);
    std::snprintf(field.text, field.size, "%s", row.default_text);
  }
  char text[320];  // the longest text field, its quotes and more
  if (field.text[0] == '\0' && row.echo.words[0] != nullptr)
    std::snprintf(text, sizeof(text), "%s", row.echo.words[0]);
  else if (row.echo.value_format != nullptr)
    std::snprintf(text, sizeof(text), row.echo.value_format, field.text);
  else
    return;
  print_echo_line(settings, row, text);
}

}  // namespace

int read_settings(run_settings* settings) { return read_settings_from(settings, SETTINGS_FILE); }

int read_settings_from(run_settings* settings, const char* file) {
  if (settings->verbosity >= 1) std::printf("\nRuntime options\n");
  for (const setting_t& row : settings_table) {
    if (row.host_build_only && !HOST_BUILD) continue;
    if (row.hooks.is_read != nullptr && !row.hooks.is_read(settings)) continue;
    if (row.rule == RULE_TEXT)
      read_text_key(file, row, settings);
    else
      read_int_key(file, row, settings);
  }
  return 0;
}
