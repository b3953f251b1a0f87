// Reads the keys of the settings table in their fixed order, applies their defaults
// and limits, warns about missing or out-of-range values and echoes the values in
// effect. Everything here prints to standard output only, not the log.
#include "config/settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config/settings_table.h"

namespace {

// Prints an echo line when the verbosity is at least `level`.
void echo(const mystuff_t* mystuff, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The level is tested before the argument list is touched, so a suppressed line costs nothing
// more. The format attribute on the declaration lets the compiler check the arguments against the
// format.
void echo(const mystuff_t* mystuff, int level, const char* format, ...) {
  if (mystuff->verbosity < level) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

// "0 or 1", "0, 1 or 2": the values of a key with a few allowed values.
void allowed_values(const setting_t* row, char* text, size_t size) {
  // For limits 0 and 2 the pieces are "0", ", 1" and " or 2". snprintf() returns the length it
  // wanted to write, so `used` can pass `size` when the text is cut; the loop condition then stops
  // before `size - used` wraps around to a huge number.
  size_t used = 0;
  for (int v = row->min; v <= row->max && used < size; v++) {
    const char* separator = v == row->min ? "" : (v == row->max ? " or " : ", ");
    used += static_cast<size_t>(std::snprintf(text + used, size - used, "%s%d", separator, v));
  }
}

// The row's fallback text with its default filled in ("set to 1 by default").
void fallback_text(const setting_t* row, char* text, size_t size) {
  // The row's text serves as the format string, so it may hold at most one conversion, a %d for
  // the default.
  std::snprintf(text, size, row->fallback, row->default_value);
}

// Reads the integer key of `row`, accepting lower .. upper (the row's limits, or
// tighter ones that depend on other keys), and prints the row's warnings.
int read_int_setting(const char* file, const setting_t* row, int lower, int upper) {
  // Rows without a fallback text keep the empty string; the rules RULE_MUST_BE and
  // RULE_READ_FALLBACK print it, so their rows need one.
  char fallback[64] = "";
  if (row->fallback != nullptr) fallback_text(row, fallback, sizeof(fallback));
  int value;
  if (read_setting_int(file, row->key, &value) != 0) {
    if (row->quiet_when_missing) return row->default_value;
    // The rule only chooses the wording here; whichever warning is printed, a key that cannot be
    // read yields the row's default.
    switch (row->rule) {
      case RULE_SECONDS:
        std::printf("WARNING: Cannot read %s from zorfel.ini, set to %ds by default\n", row->key, row->default_value);
        break;
      case RULE_MUST_BE:
      case RULE_READ_FALLBACK:
        std::printf("WARNING: Cannot read %s from zorfel.ini, %s\n", row->key, fallback);
        break;
      default:
        std::printf("WARNING: Cannot read %s from zorfel.ini, using default value (%d)\n", row->key,
                    row->default_value);
        break;
    }
    return row->default_value;
  }
  if (value >= lower && value <= upper) return value;
  // Lets 0 through even when it lies below `lower`, for keys where 0 has a meaning of its own,
  // such as switching a feature off.
  if (value == 0 && row->zero_allowed) return value;
  // From here on the value is out of range. RULE_MUST_BE and RULE_READ_FALLBACK discard it for the
  // default, while the other rules move it to the nearer limit: with limits 1 and 10, a 50 becomes
  // 10.
  switch (row->rule) {
    case RULE_MUST_BE: {
      char allowed[64] = "";
      allowed_values(row, allowed, sizeof(allowed));
      std::printf("WARNING: %s must be %s, %s\n", row->key, allowed, fallback);
      return row->default_value;
    }
    case RULE_READ_FALLBACK:
      std::printf("WARNING: Read %s=%d from zorfel.ini, %s\n", row->key, value, fallback);
      return row->default_value;
    case RULE_SECONDS:
      if (value > upper) {
        std::printf("WARNING: Maximum value for %s is %ds\n", row->key, upper);
        return upper;
      }
      std::printf("WARNING: Minimum value for %s is %ds\n", row->key, lower);
      return lower;
    default:
      if (value > upper) {
        std::printf("WARNING: Read %s=%d from zorfel.ini, using max value (%d)\n", row->key, value, upper);
        return upper;
      }
      std::printf("WARNING: Read %s=%d from zorfel.ini, using min value (%d)\n", row->key, value, lower);
      return lower;
  }
}

// The plain case, with the row's own limits. The id is used directly as an index, so the order of
// settings_table must match setting_id_t.
int read_int_setting(const char* file, setting_id_t id) {
  const setting_t* row = &settings_table[id];
  return read_int_setting(file, row, row->min, row->max);
}

// GPUSieveProcessSize in units of 1024 bits: a multiple of 8 within the row's limits
// that divides the sieve size; `gpu_sieve_size_bits` is the accepted GPUSieveSize in bits.
int read_gpu_sieve_process_size(const char* file, int gpu_sieve_size_bits) {
  // Handled apart from read_int_setting() because the value must also be a multiple of 8 and fit
  // the sieve size. The tests build on each other: first the multiple, then the limits, then the
  // division.
  const setting_t* row = &settings_table[SETTING_GPU_SIEVE_PROCESS_SIZE];
  int value;
  if (read_setting_int(file, row->key, &value) != 0) {
    std::printf("WARNING: Cannot read %s from zorfel.ini, using default value (%d)\n", row->key, row->default_value);
    return row->default_value;
  }
  if (value % 8 != 0) {
    std::printf("WARNING: GPUSieveProcessSize must be a multiple of 8\n");
    value &= ~15;
    if (value == 0) value = 8;
    std::printf("         --> changed GPUSieveProcessSize to %d\n", value);
  }
  if (value > row->max) {
    std::printf("WARNING: Read %s=%d from zorfel.ini, using max value (%d)\n", row->key, value, row->max);
    value = row->max;
  } else if (value < row->min) {
    std::printf("WARNING: Read %s=%d from zorfel.ini, using min value (%d)\n", row->key, value, row->min);
    value = row->min;
  }
  // Both sides are in bits. A sieve of 64 Mi bits is 67108864; a process size of 16 means 16384
  // bits and divides it, while 24 means 24576 bits, leaves a remainder and is replaced by the
  // default. The value must not be 0 here, so the row's minimum has to be positive.
  if (gpu_sieve_size_bits % (value * 1024) != 0) {
    std::printf("WARNING: GPUSieveSize must be a multiple of GPUSieveProcessSize, using default value (%d)!\n",
                row->default_value);
    value = row->default_value;
  }
  return value;
}

// Text key: the first non-empty value, else the row's default (with a warning unless
// the row is quiet).
void read_text_setting(const char* file, setting_id_t id, char* field, size_t field_size) {
  const setting_t* row = &settings_table[id];
  // The read is bounded by row->capacity but the default by field_size, so a row's capacity must
  // suit the field it is paired with.
  if (read_setting_string(file, row->key, field, row->capacity) != 0) {
    if (!row->quiet_when_missing) std::printf("WARNING, no %s specified in zorfel.ini, using default\n", row->key);
    // Copied through "%s" so that percent signs in a default text, as a progress format may hold,
    // are not taken as conversions.
    std::snprintf(field, field_size, "%s", row->default_text);
  }
}

}  // namespace

int read_settings(mystuff_t* mystuff) { return read_settings_from(mystuff, SETTINGS_FILE); }

// The verbosity must be set before this call, since it decides which values are echoed. The order
// of the reads matters where one key limits another: SievePrimes comes before its minimum and
// maximum, and GPUSieveSize before GPUSieveProcessSize.
int read_settings_from(mystuff_t* mystuff, const char* file) {
  echo(mystuff, 1, "\nRuntime options\n");

  mystuff->sieve_primes = read_int_setting(file, SETTING_SIEVE_PRIMES);
  echo(mystuff, 1, "  SievePrimes               %d\n", mystuff->sieve_primes);

  mystuff->sieve_primes_adjust = read_int_setting(file, SETTING_SIEVE_PRIMES_ADJUST);
  echo(mystuff, 1, "  SievePrimesAdjust         %d\n", mystuff->sieve_primes_adjust);

  // SievePrimesMin may not be above the accepted SievePrimes, SievePrimesMax not below it.
  const setting_t* min_row = &settings_table[SETTING_SIEVE_PRIMES_MIN];
  // The upper limit is the smaller of the row's maximum and SievePrimes. If the row allows 100000
  // and SievePrimes is 5000, a configured minimum of 8000 is out of range.
  mystuff->sieve_primes_min = read_int_setting(file, min_row, min_row->min, std::min(min_row->max, mystuff->sieve_primes));
  echo(mystuff, 1, "  SievePrimesMin            %d\n", mystuff->sieve_primes_min);

  const setting_t* max_row = &settings_table[SETTING_SIEVE_PRIMES_MAX];
  // The mirror case: the lower limit is raised to SievePrimes, so with 5000 accepted above, a
  // configured maximum of 4000 is out of range. main() later copies this field into
  // sieve_primes_ceiling.
  mystuff->sieve_primes_max = read_int_setting(file, max_row, std::max(max_row->min, mystuff->sieve_primes), max_row->max);
  echo(mystuff, 1, "  SievePrimesMax            %d\n", mystuff->sieve_primes_max);

  mystuff->num_streams = read_int_setting(file, SETTING_NUM_STREAMS);
  echo(mystuff, 1, "  NumStreams                %d\n", mystuff->num_streams);

  // These streams get host tables in allocate_buffers() but no device table and no CUDA stream.
  mystuff->cpu_streams = read_int_setting(file, SETTING_CPU_STREAMS);
  echo(mystuff, 1, "  CPUStreams                %d\n", mystuff->cpu_streams);

  int grid_size = read_int_setting(file, SETTING_GRID_SIZE);
  echo(mystuff, 1, "  GridSize                  %d\n", grid_size);
  // Only a ceiling: select_device() later derives the real grid size from it and the
  // multiprocessor count, so the settings have to be read before the device is selected.
  mystuff->threads_per_grid_max = 131072 << grid_size;  // 2^17 .. 2^20 candidates per launch

  int sieve_on_gpu = read_int_setting(file, SETTING_SIEVE_ON_GPU);
  // main() tests this field for 1 to decide whether gpu_sieve_setup() is called.
  mystuff->sieve_on_gpu = sieve_on_gpu;
  if (sieve_on_gpu == 1 && mystuff->verbosity == 1) std::printf("  GPU Sieving               enabled\n");

  // Without the GPU sieve its keys are not read and the fields keep their start values.
  if (sieve_on_gpu == 1) {
    mystuff->gpu_sieve_primes = read_int_setting(file, SETTING_GPU_SIEVE_PRIMES);
    echo(mystuff, 1, "  GPUSievePrimes            %d\n", mystuff->gpu_sieve_primes);

    int sieve_size = read_int_setting(file, SETTING_GPU_SIEVE_SIZE);
    echo(mystuff, 1, "  GPUSieveSize              %dMi bits\n", sieve_size);
    // Converts Mi bits to bits, 64 to 67108864. The result must fit an int, so the row's maximum
    // has to stay below 2048.
    mystuff->gpu_sieve_size = sieve_size << 20;

    int process_size = read_gpu_sieve_process_size(file, mystuff->gpu_sieve_size);
    echo(mystuff, 1, "  GPUSieveProcessSize       %dKi bits\n", process_size);
    // Converts Ki bits to bits, so 16 is stored as 16384, in the same unit as gpu_sieve_size.
    mystuff->gpu_sieve_process_size = process_size << 10;
  }

  mystuff->checkpoints = read_int_setting(file, SETTING_CHECKPOINTS);
  echo(mystuff, 1, mystuff->checkpoints ? "  Checkpoints               enabled\n" : "  Checkpoints               disabled\n");

  mystuff->checkpoint_delay = read_int_setting(file, SETTING_CHECKPOINT_DELAY);
  echo(mystuff, 1, "  CheckpointDelay           %ds\n", mystuff->checkpoint_delay);

  // With 0 the add file is not processed at start-up. main() also sets the field to 0 itself when
  // the work comes from the command line or when process_add_file() fails.
  mystuff->work_file_add_delay = read_int_setting(file, SETTING_WORK_FILE_ADD_DELAY);
  if (mystuff->work_file_add_delay > 0)
    echo(mystuff, 1, "  WorkFileAddDelay          %ds\n", mystuff->work_file_add_delay);
  else
    echo(mystuff, 1, "  WorkFileAddDelay          disabled\n");

  mystuff->stages = read_int_setting(file, SETTING_STAGES);
  echo(mystuff, 1, mystuff->stages ? "  Stages                    enabled\n" : "  Stages                    disabled\n");

  mystuff->stop_after_factor = read_int_setting(file, SETTING_STOP_AFTER_FACTOR);
  if (mystuff->stop_after_factor == 0)
    echo(mystuff, 1, "  StopAfterFactor           disabled\n");
  else if (mystuff->stop_after_factor == 1)
    echo(mystuff, 1, "  StopAfterFactor           bitlevel\n");
  else
    echo(mystuff, 1, "  StopAfterFactor           class\n");

  // The stop handler reads this field too: with 1 it writes a line break before its message.
  mystuff->print_mode = read_int_setting(file, SETTING_PRINT_MODE);
  echo(mystuff, 1, mystuff->print_mode ? "  PrintMode                 compact\n" : "  PrintMode                 full\n");

  // An empty ID is a valid result and is echoed as "(none)".
  read_text_setting(file, SETTING_V5_USER_ID, mystuff->v5_user_id, sizeof(mystuff->v5_user_id));
  if (mystuff->v5_user_id[0] != '\0')
    echo(mystuff, 1, "  V5UserID                  %s\n", mystuff->v5_user_id);
  else
    echo(mystuff, 1, "  V5UserID                  (none)\n");

  read_text_setting(file, SETTING_COMPUTER_ID, mystuff->computer_id, sizeof(mystuff->computer_id));
  if (mystuff->computer_id[0] != '\0')
    echo(mystuff, 1, "  ComputerID                %s\n", mystuff->computer_id);
  else
    echo(mystuff, 1, "  ComputerID                (none)\n");

  // Clears the whole array first, so that bytes the read does not write are zero and not left over
  // from earlier content.
  std::memset(mystuff->progress_header, 0, sizeof(mystuff->progress_header));
  read_text_setting(file, SETTING_PROGRESS_HEADER, mystuff->progress_header, sizeof(mystuff->progress_header));
  // The two progress texts are echoed only from verbosity 2 on, unlike the other keys, and in
  // quotes so that leading and trailing blanks can be seen.
  echo(mystuff, 2, "  ProgressHeader            \"%s\"\n", mystuff->progress_header);

  std::memset(mystuff->progress_format, 0, sizeof(mystuff->progress_format));
  read_text_setting(file, SETTING_PROGRESS_FORMAT, mystuff->progress_format, sizeof(mystuff->progress_format));
  echo(mystuff, 2, "  ProgressFormat            \"%s\"\n", mystuff->progress_format);

  mystuff->allow_sleep = read_int_setting(file, SETTING_ALLOW_SLEEP);
  echo(mystuff, 1, mystuff->allow_sleep ? "  AllowSleep                yes\n" : "  AllowSleep                no\n");

  mystuff->time_stamp_in_results = read_int_setting(file, SETTING_TIME_STAMP_IN_RESULTS);
  echo(mystuff, 1, mystuff->time_stamp_in_results ? "  TimeStampInResults        yes\n" : "  TimeStampInResults        no\n");

#if !defined(ZORFEL_CUDA_BUILD)
  // The host device's worker threads; no echo: the device report shows the count.
  mystuff->host_threads = read_int_setting(file, SETTING_HOST_THREADS);
#endif
  // Missing or out-of-range keys have been replaced and warned about by now, so there is no
  // failure to report and the result is 0 on every path.
  return 0;
}
