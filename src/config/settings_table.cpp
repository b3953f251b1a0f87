// The settings table and the rules that tie keys to each other. Limits that the build
// parameters fix come from core/sieve_geometry.h and core/device_context.h; the GPU-sieve
// defaults are the start values of run_settings (config/run_settings.h), which those
// fields keep when the keys are not read.
#include "config/settings_table.h"

#include <algorithm>
#include <cstdio>

#include "config/run_settings.h"
#include "core/device_context.h"
#include "core/sieve_geometry.h"

namespace {

// --- The field's form of a value ---

// GridSize 0 .. 3 gives 2^17 .. 2^20 candidates per launch.
int candidates_per_launch(int grid_size) { return 131072 << grid_size; }
int mebibits(int value) { return value << 20; }
int kibibits(int value) { return value << 10; }

template <auto field>
text_field_t text_field_of(run_settings* settings) {
  return {settings->*field, sizeof(settings->*field)};
}

// --- Rules between keys ---

// The GPU-sieve keys are read only when the GPU sieve is on.
bool gpu_sieve_on(const run_settings* settings) { return settings->sieve_on_gpu == 1; }

// The sieve depth moves between SievePrimesMin and SievePrimesMax, so the first may not
// lie above the accepted SievePrimes and the second not below it.
void not_above_sieve_primes(const run_settings* settings, int*, int* upper) {
  *upper = std::min(*upper, settings->sieve_primes);
}
void not_below_sieve_primes(const run_settings* settings, int* lower, int*) {
  *lower = std::max(*lower, settings->sieve_primes);
}

// GPUSieveProcessSize must be a multiple of 8: other values lose their four lowest bits
// (so positive ones become a multiple of 16), and 0 then becomes 8. The check, the
// rounding that goes one bit further and both messages are what users of zorfel.ini and
// the tools that read the console know, so they stay as they are.
int multiple_of_8(int value) {
  if (value % 8 == 0) return value;
  std::printf("WARNING: GPUSieveProcessSize must be a multiple of 8\n");
  value &= ~15;
  if (value == 0) value = 8;
  std::printf("         --> changed GPUSieveProcessSize to %d\n", value);
  return value;
}

// The GPU sieve is processed in whole blocks: the accepted GPUSieveSize, already stored
// in bits, must be a multiple of the process size (value in units of 1024 bits).
int divides_gpu_sieve_size(const run_settings* settings, int value, int default_value) {
  if (settings->gpu_sieve_size % (value * 1024) == 0) return value;
  std::printf("WARNING: GPUSieveSize must be a multiple of GPUSieveProcessSize, using default value (%d)!\n",
              default_value);
  return default_value;
}

constexpr setting_hooks_t NO_RULES = {nullptr, nullptr, nullptr, nullptr};
constexpr setting_hooks_t GPU_SIEVE_KEY = {gpu_sieve_on, nullptr, nullptr, nullptr};

// --- Echo lines ---

constexpr setting_echo_t NO_ECHO = {0, false, nullptr, nullptr, {nullptr, nullptr, nullptr}};
constexpr setting_echo_t shows(const char* value_format) {
  return {1, false, nullptr, value_format, {nullptr, nullptr, nullptr}};
}
constexpr setting_echo_t shows_words(const char* zero, const char* one, const char* two = nullptr) {
  return {1, false, nullptr, nullptr, {zero, one, two}};
}
// A text, or `empty` when it is empty.
constexpr setting_echo_t shows_text(const char* empty) { return {1, false, nullptr, "%s", {empty, nullptr, nullptr}}; }

// --- Rows by rule ---

using int_field_t = int run_settings::*;

constexpr setting_t clamp(const char* key, int fallback, int min, int max, int_field_t field, setting_echo_t echo,
                          setting_hooks_t hooks = NO_RULES, int (*stored_as)(int) = nullptr) {
  return {key, RULE_CLAMP, fallback, min,   max,       false,   nullptr, nullptr,
          0,   false,      false,    field, stored_as, nullptr, echo,    hooks};
}
constexpr setting_t must_be(const char* key, int fallback, int max, const char* fallback_text, int_field_t field,
                            setting_echo_t echo) {
  return {key, RULE_MUST_BE, fallback, 0,     max,     false,   fallback_text, nullptr,
          0,   false,        false,    field, nullptr, nullptr, echo,          NO_RULES};
}
constexpr setting_t read_fallback(const char* key, int fallback, int min, int max, const char* fallback_text,
                                  int_field_t field, setting_echo_t echo, setting_hooks_t hooks = NO_RULES) {
  return {key,
          RULE_READ_FALLBACK,
          fallback,
          min,
          max,
          false,
          fallback_text,
          nullptr,
          0,
          false,
          false,
          field,
          nullptr,
          nullptr,
          echo,
          hooks};
}
constexpr setting_t seconds(const char* key, int fallback, int min, int max, bool zero_allowed, int_field_t field,
                            setting_echo_t echo) {
  return {key, RULE_SECONDS, fallback, min,   max,     zero_allowed, nullptr, nullptr,
          0,   false,        false,    field, nullptr, nullptr,      echo,    NO_RULES};
}
constexpr setting_t text(const char* key, const char* fallback, int capacity, bool quiet_when_missing,
                         text_field_t (*field)(run_settings*), setting_echo_t echo) {
  return {key,      RULE_TEXT,          0,     0,       0,       false, nullptr, fallback,
          capacity, quiet_when_missing, false, nullptr, nullptr, field, echo,    NO_RULES};
}
// A switch that is silent when missing, so settings files from before it keep working.
constexpr setting_t quiet_switch(const char* key, int fallback, int_field_t field) {
  return {key,   RULE_MUST_BE, fallback, 0,       1,       false,   "set to %d by default", nullptr, 0, true,
          false, field,        nullptr,  nullptr, NO_ECHO, NO_RULES};
}
// A setting of the host device: silent when missing, so settings files written for
// the CUDA build need not carry it.
constexpr setting_t host_clamp(const char* key, int fallback, int min, int max, int_field_t field,
                               setting_echo_t echo) {
  return {key, RULE_CLAMP, fallback, min,   max,     false,   nullptr, nullptr,
          0,   true,       true,     field, nullptr, nullptr, echo,    NO_RULES};
}
constexpr setting_t host_text(const char* key, const char* fallback, int capacity, text_field_t (*field)(run_settings*),
                              setting_echo_t echo) {
  return {key,      RULE_TEXT, 0,    0,       0,       false, nullptr, fallback,
          capacity, true,      true, nullptr, nullptr, field, echo,    NO_RULES};
}

}  // namespace

const setting_t settings_table[SETTING_COUNT] = {
    clamp("SievePrimes", 25000, SIEVE_PRIMES_LOWER_LIMIT, SIEVE_DEPTH_MAX, &run_settings::sieve_primes, shows("%d")),
    must_be("SievePrimesAdjust", 1, 1, "using default value (%d)", &run_settings::sieve_primes_adjust, shows("%d")),
    // Each bound must also leave room for the other: at least one depth lies between them.
    read_fallback("SievePrimesMin", SIEVE_PRIMES_LOWER_LIMIT, SIEVE_PRIMES_LOWER_LIMIT, SIEVE_DEPTH_MAX - 1,
                  "using min value (%d)", &run_settings::sieve_primes_min, shows("%d"),
                  {nullptr, not_above_sieve_primes, nullptr, nullptr}),
    read_fallback("SievePrimesMax", SIEVE_DEPTH_MAX, SIEVE_PRIMES_LOWER_LIMIT + 1, SIEVE_DEPTH_MAX,
                  "using max value (%d)", &run_settings::sieve_primes_max, shows("%d"),
                  {nullptr, not_below_sieve_primes, nullptr, nullptr}),
    clamp("NumStreams", 3, 1, NUM_STREAMS_MAX, &run_settings::num_streams, shows("%d")),
    clamp("CPUStreams", 3, 1, CPU_STREAMS_MAX, &run_settings::cpu_streams, shows("%d")),
    clamp("GridSize", 3, 0, 3, &run_settings::threads_per_grid_max, shows("%d"), NO_RULES, candidates_per_launch),
    read_fallback("SieveOnGPU", 1, 0, 1, "enabled by default", &run_settings::sieve_on_gpu,
                  {1, true, "GPU Sieving", nullptr, {nullptr, "enabled", nullptr}}),
    clamp("GPUSievePrimes", GPU_SIEVE_PRIMES_DEFAULT, 0, 1075000, &run_settings::gpu_sieve_primes, shows("%d"),
          GPU_SIEVE_KEY),
    clamp("GPUSieveSize", GPU_SIEVE_SIZE_DEFAULT, 4, 128, &run_settings::gpu_sieve_size, shows("%dMi bits"),
          GPU_SIEVE_KEY, mebibits),
    clamp("GPUSieveProcessSize", GPU_SIEVE_PROCESS_SIZE_DEFAULT, 8, 32, &run_settings::gpu_sieve_process_size,
          shows("%dKi bits"), {gpu_sieve_on, nullptr, multiple_of_8, divides_gpu_sieve_size}, kibibits),
    must_be("Checkpoints", 1, 1, "enabled by default", &run_settings::checkpoints, shows_words("disabled", "enabled")),
    seconds("CheckpointDelay", 30, 0, 900, false, &run_settings::checkpoint_delay, shows("%ds")),
    seconds("WorkFileAddDelay", 600, 30, 3600, true, &run_settings::work_file_add_delay,
            {1, false, nullptr, "%ds", {"disabled", nullptr, nullptr}}),
    must_be("Stages", 1, 1, "enabled by default", &run_settings::stages, shows_words("disabled", "enabled")),
    must_be("StopAfterFactor", 1, 2, "set to %d by default", &run_settings::stop_after_factor,
            shows_words("disabled", "bitlevel", "class")),
    must_be("PrintMode", 0, 1, "set to %d by default", &run_settings::print_mode, shows_words("full", "compact")),
    text("V5UserID", "", 50, true, text_field_of<&run_settings::v5_user_id>, shows_text("(none)")),
    text("ComputerID", "", 50, true, text_field_of<&run_settings::computer_id>, shows_text("(none)")),
    text("ProgressHeader", "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait", 250, false,
         text_field_of<&run_settings::progress_header>, {2, false, nullptr, "\"%s\"", {nullptr, nullptr, nullptr}}),
    text("ProgressFormat", "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%", 250, false,
         text_field_of<&run_settings::progress_format>, {2, false, nullptr, "\"%s\"", {nullptr, nullptr, nullptr}}),
    must_be("AllowSleep", 0, 1, "set to %d by default", &run_settings::allow_sleep, shows_words("no", "yes")),
    must_be("TimeStampInResults", 0, 1, "set to %d by default", &run_settings::time_stamp_in_results,
            shows_words("no", "yes")),
    // 1: every finished stage appends its proof line to proof.json.txt.
    quiet_switch("Proof", 1, &run_settings::proof),
    // 0: every hardware thread the process may use; no echo, the device report shows the count.
    host_clamp("HostThreads", 0, 0, 1024, &run_settings::host_threads, NO_ECHO),
    // auto: the host's residue engine where the CPU has it; gpu: the GPU arithmetic in lanes.
    host_text("HostArithmetic", "auto", 8, text_field_of<&run_settings::host_arithmetic>, shows("%s")),
};
