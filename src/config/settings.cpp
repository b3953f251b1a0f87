// The settings table: reads the 23 keys of the settings file in their fixed order,
// applies defaults and limits, warns about missing or out-of-range values and echoes
// the values in effect. Everything here prints to standard output only, not the log.
#include "config/settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char* const DEFAULT_PROGRESS_HEADER =
    "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait";

// Prints an echo line when the verbosity is at least `level`.
void echo(const mystuff_t* mystuff, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void echo(const mystuff_t* mystuff, int level, const char* format, ...) {
  if (mystuff->verbosity < level) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

// Integer key with the common messages: missing gives the default, a value above `max`
// gives `max`, one below `min` gives `min`.
int read_ranged(const char* file, const char* key, int fallback, int min, int max) {
  int value;
  if (read_setting_int(file, key, &value) != 0) {
    std::printf("WARNING: Cannot read %s from zorfel.ini, using default value (%d)\n", key, fallback);
    return fallback;
  }
  if (value > max) {
    std::printf("WARNING: Read %s=%d from zorfel.ini, using max value (%d)\n", key, value, max);
    return max;
  }
  if (value < min) {
    std::printf("WARNING: Read %s=%d from zorfel.ini, using min value (%d)\n", key, value, min);
    return min;
  }
  return value;
}

// Key with the values 0 .. count-1 (compared as unsigned, so negative ones are outside).
// `allowed` names the values ("0 or 1"), `fallback_text` says what happens instead
// ("enabled by default").
int read_choice(const char* file, const char* key, int fallback, int count, const char* allowed,
                const char* fallback_text) {
  int value;
  if (read_setting_int(file, key, &value) != 0) {
    std::printf("WARNING: Cannot read %s from zorfel.ini, %s\n", key, fallback_text);
    return fallback;
  }
  if (static_cast<unsigned int>(value) >= static_cast<unsigned int>(count)) {
    std::printf("WARNING: %s must be %s, %s\n", key, allowed, fallback_text);
    return fallback;
  }
  return value;
}

// SievePrimesMin: 2000..199999 and not above the accepted SievePrimes, else 2000.
int read_sieve_primes_min(const char* file, int sieve_primes) {
  int value;
  if (read_setting_int(file, "SievePrimesMin", &value) != 0) {
    std::printf("WARNING: Cannot read SievePrimesMin from zorfel.ini, using min value (%d)\n",
                SIEVE_PRIMES_LOWER_LIMIT);
    return SIEVE_PRIMES_LOWER_LIMIT;
  }
  if (value < SIEVE_PRIMES_LOWER_LIMIT || value >= SIEVE_DEPTH_MAX || value > sieve_primes) {
    std::printf("WARNING: Read SievePrimesMin=%d from zorfel.ini, using min value (%d)\n", value,
                SIEVE_PRIMES_LOWER_LIMIT);
    return SIEVE_PRIMES_LOWER_LIMIT;
  }
  return value;
}

// SievePrimesMax: 2001..200000 and not below the accepted SievePrimes, else 200000.
int read_sieve_primes_max(const char* file, int sieve_primes) {
  int value;
  if (read_setting_int(file, "SievePrimesMax", &value) != 0) {
    std::printf("WARNING: Cannot read SievePrimesMax from zorfel.ini, using max value (%d)\n", SIEVE_DEPTH_MAX);
    return SIEVE_DEPTH_MAX;
  }
  if (value <= SIEVE_PRIMES_LOWER_LIMIT || value > SIEVE_DEPTH_MAX || value < sieve_primes) {
    std::printf("WARNING: Read SievePrimesMax=%d from zorfel.ini, using max value (%d)\n", value, SIEVE_DEPTH_MAX);
    return SIEVE_DEPTH_MAX;
  }
  return value;
}

// GPUSieveProcessSize in units of 1024 bits: a multiple of 8 within 8..32 that divides
// the sieve size; `gpu_sieve_size_bits` is the accepted GPUSieveSize in bits.
int read_gpu_sieve_process_size(const char* file, int gpu_sieve_size_bits) {
  int value;
  if (read_setting_int(file, "GPUSieveProcessSize", &value) != 0) {
    std::printf("WARNING: Cannot read GPUSieveProcessSize from zorfel.ini, using default value (%d)\n", 16);
    return 16;
  }
  if (value % 8 != 0) {
    std::printf("WARNING: GPUSieveProcessSize must be a multiple of 8\n");
    value &= ~15;
    if (value == 0) value = 8;
    std::printf("         --> changed GPUSieveProcessSize to %d\n", value);
  }
  if (value > 32) {
    std::printf("WARNING: Read GPUSieveProcessSize=%d from zorfel.ini, using max value (%d)\n", value, 32);
    value = 32;
  } else if (value < 8) {
    std::printf("WARNING: Read GPUSieveProcessSize=%d from zorfel.ini, using min value (%d)\n", value, 8);
    value = 8;
  }
  if (gpu_sieve_size_bits % (value * 1024) != 0) {
    std::printf("WARNING: GPUSieveSize must be a multiple of GPUSieveProcessSize, using default value (%d)!\n", 16);
    value = 16;
  }
  return value;
}

// CheckpointDelay in seconds: 0..900.
int read_checkpoint_delay(const char* file) {
  int value;
  if (read_setting_int(file, "CheckpointDelay", &value) != 0) {
    std::printf("WARNING: Cannot read CheckpointDelay from zorfel.ini, set to 30s by default\n");
    return 30;
  }
  if (value > 900) {
    std::printf("WARNING: Maximum value for CheckpointDelay is 900s\n");
    return 900;
  }
  if (value < 0) {
    std::printf("WARNING: Minimum value for CheckpointDelay is 0s\n");
    return 0;
  }
  return value;
}

// WorkFileAddDelay in seconds: 0 (merge off) or 30..3600.
int read_work_file_add_delay(const char* file) {
  int value;
  if (read_setting_int(file, "WorkFileAddDelay", &value) != 0) {
    std::printf("WARNING: Cannot read WorkFileAddDelay from zorfel.ini, set to 600s by default\n");
    return 600;
  }
  if (value > 3600) {
    std::printf("WARNING: Maximum value for WorkFileAddDelay is 3600s\n");
    return 3600;
  }
  if (value < 30 && value != 0) {
    std::printf("WARNING: Minimum value for WorkFileAddDelay is 30s\n");
    return 30;
  }
  return value;
}

// ProgressHeader / ProgressFormat: the field is cleared, then read; a missing value
// gives `fallback` with a warning.
void read_progress_text(const char* file, const char* key, char* field, int field_size, const char* fallback) {
  std::memset(field, 0, static_cast<size_t>(field_size));
  if (read_setting_string(file, key, field, 250) != 0) {
    std::printf("WARNING, no %s specified in zorfel.ini, using default\n", key);
    std::snprintf(field, static_cast<size_t>(field_size), "%s", fallback);
  }
}

}  // namespace

int read_settings(mystuff_t* mystuff) { return read_settings_from(mystuff, SETTINGS_FILE); }

int read_settings_from(mystuff_t* mystuff, const char* file) {
  echo(mystuff, 1, "\nRuntime options\n");

  mystuff->sieve_primes = read_ranged(file, "SievePrimes", 25000, SIEVE_PRIMES_LOWER_LIMIT, SIEVE_DEPTH_MAX);
  echo(mystuff, 1, "  SievePrimes               %d\n", mystuff->sieve_primes);

  mystuff->sieve_primes_adjust = read_choice(file, "SievePrimesAdjust", 1, 2, "0 or 1", "using default value (1)");
  echo(mystuff, 1, "  SievePrimesAdjust         %d\n", mystuff->sieve_primes_adjust);

  mystuff->sieve_primes_min = read_sieve_primes_min(file, mystuff->sieve_primes);
  echo(mystuff, 1, "  SievePrimesMin            %d\n", mystuff->sieve_primes_min);

  mystuff->sieve_primes_max = read_sieve_primes_max(file, mystuff->sieve_primes);
  echo(mystuff, 1, "  SievePrimesMax            %d\n", mystuff->sieve_primes_max);

  mystuff->num_streams = read_ranged(file, "NumStreams", 3, 1, NUM_STREAMS_MAX);
  echo(mystuff, 1, "  NumStreams                %d\n", mystuff->num_streams);

  mystuff->cpu_streams = read_ranged(file, "CPUStreams", 3, 1, CPU_STREAMS_MAX);
  echo(mystuff, 1, "  CPUStreams                %d\n", mystuff->cpu_streams);

  int grid_size = read_ranged(file, "GridSize", 3, 0, 3);
  echo(mystuff, 1, "  GridSize                  %d\n", grid_size);
  mystuff->threads_per_grid_max = 131072 << grid_size;  // 2^17 .. 2^20 candidates per launch

  int sieve_on_gpu;
  if (read_setting_int(file, "SieveOnGPU", &sieve_on_gpu) != 0) {
    std::printf("WARNING: Cannot read SieveOnGPU from zorfel.ini, enabled by default\n");
    sieve_on_gpu = 1;
  } else if (static_cast<unsigned int>(sieve_on_gpu) > 1) {
    std::printf("WARNING: Read SieveOnGPU=%d from zorfel.ini, enabled by default\n", sieve_on_gpu);
    sieve_on_gpu = 1;
  }
  mystuff->sieve_on_gpu = sieve_on_gpu;
  if (sieve_on_gpu == 1 && mystuff->verbosity == 1) std::printf("  GPU Sieving               enabled\n");

  // Without the GPU sieve its keys are not read and the fields keep their start values.
  if (sieve_on_gpu == 1) {
    mystuff->gpu_sieve_primes = read_ranged(file, "GPUSievePrimes", 82486, 0, 1075000);
    echo(mystuff, 1, "  GPUSievePrimes            %d\n", mystuff->gpu_sieve_primes);

    int sieve_size = read_ranged(file, "GPUSieveSize", 64, 4, 128);
    echo(mystuff, 1, "  GPUSieveSize              %dMi bits\n", sieve_size);
    mystuff->gpu_sieve_size = sieve_size << 20;

    int process_size = read_gpu_sieve_process_size(file, mystuff->gpu_sieve_size);
    echo(mystuff, 1, "  GPUSieveProcessSize       %dKi bits\n", process_size);
    mystuff->gpu_sieve_process_size = process_size << 10;
  }

  mystuff->checkpoints = read_choice(file, "Checkpoints", 1, 2, "0 or 1", "enabled by default");
  echo(mystuff, 1, mystuff->checkpoints ? "  Checkpoints               enabled\n" : "  Checkpoints               disabled\n");

  mystuff->checkpoint_delay = read_checkpoint_delay(file);
  echo(mystuff, 1, "  CheckpointDelay           %ds\n", mystuff->checkpoint_delay);

  mystuff->work_file_add_delay = read_work_file_add_delay(file);
  if (mystuff->work_file_add_delay > 0)
    echo(mystuff, 1, "  WorkFileAddDelay          %ds\n", mystuff->work_file_add_delay);
  else
    echo(mystuff, 1, "  WorkFileAddDelay          disabled\n");

  mystuff->stages = read_choice(file, "Stages", 1, 2, "0 or 1", "enabled by default");
  echo(mystuff, 1, mystuff->stages ? "  Stages                    enabled\n" : "  Stages                    disabled\n");

  mystuff->stop_after_factor = read_choice(file, "StopAfterFactor", 1, 3, "0, 1 or 2", "set to 1 by default");
  if (mystuff->stop_after_factor == 0)
    echo(mystuff, 1, "  StopAfterFactor           disabled\n");
  else if (mystuff->stop_after_factor == 1)
    echo(mystuff, 1, "  StopAfterFactor           bitlevel\n");
  else
    echo(mystuff, 1, "  StopAfterFactor           class\n");

  mystuff->print_mode = read_choice(file, "PrintMode", 0, 2, "0 or 1", "set to 0 by default");
  echo(mystuff, 1, mystuff->print_mode ? "  PrintMode                 compact\n" : "  PrintMode                 full\n");

  if (read_setting_string(file, "V5UserID", mystuff->v5_user_id, 50) != 0) mystuff->v5_user_id[0] = '\0';
  if (mystuff->v5_user_id[0] != '\0')
    echo(mystuff, 1, "  V5UserID                  %s\n", mystuff->v5_user_id);
  else
    echo(mystuff, 1, "  V5UserID                  (none)\n");

  if (read_setting_string(file, "ComputerID", mystuff->computer_id, 50) != 0) mystuff->computer_id[0] = '\0';
  if (mystuff->computer_id[0] != '\0')
    echo(mystuff, 1, "  ComputerID                %s\n", mystuff->computer_id);
  else
    echo(mystuff, 1, "  ComputerID                (none)\n");

  read_progress_text(file, "ProgressHeader", mystuff->progress_header, sizeof(mystuff->progress_header),
                     DEFAULT_PROGRESS_HEADER);
  echo(mystuff, 2, "  ProgressHeader            \"%s\"\n", mystuff->progress_header);

  // The default format with every percent sign doubled; formatting it halves them.
  char default_format[256];
  std::snprintf(default_format, sizeof(default_format), "%%d %%T  %%p %%e | %%M %%l-%%u |   %%g  %%s  %%W%%%%");
  read_progress_text(file, "ProgressFormat", mystuff->progress_format, sizeof(mystuff->progress_format),
                     default_format);
  echo(mystuff, 2, "  ProgressFormat            \"%s\"\n", mystuff->progress_format);

  mystuff->allow_sleep = read_choice(file, "AllowSleep", 0, 2, "0 or 1", "set to 0 by default");
  echo(mystuff, 1, mystuff->allow_sleep ? "  AllowSleep                yes\n" : "  AllowSleep                no\n");

  mystuff->time_stamp_in_results = read_choice(file, "TimeStampInResults", 0, 2, "0 or 1", "set to 0 by default");
  echo(mystuff, 1, mystuff->time_stamp_in_results ? "  TimeStampInResults        yes\n" : "  TimeStampInResults        no\n");

  return 0;
}
