// The settings table. Limits that the build parameters fix come from core/params.h; the
// GPU-sieve defaults are the start values of mystuff (core/mystuff.h), which those fields
// keep when the keys are not read.
#include "config/settings_table.h"

#include "core/mystuff.h"
#include "core/params.h"

namespace {

constexpr setting_t clamp(const char* key, int fallback, int min, int max) {
  return {key, RULE_CLAMP, fallback, min, max, false, nullptr, nullptr, 0, false, false};
}
constexpr setting_t must_be(const char* key, int fallback, int max, const char* fallback_text) {
  return {key, RULE_MUST_BE, fallback, 0, max, false, fallback_text, nullptr, 0, false, false};
}
constexpr setting_t read_fallback(const char* key, int fallback, int min, int max, const char* fallback_text) {
  return {key, RULE_READ_FALLBACK, fallback, min, max, false, fallback_text, nullptr, 0, false, false};
}
constexpr setting_t seconds(const char* key, int fallback, int min, int max, bool zero_allowed) {
  return {key, RULE_SECONDS, fallback, min, max, zero_allowed, nullptr, nullptr, 0, false, false};
}
constexpr setting_t text(const char* key, const char* fallback, int capacity, bool quiet_when_missing) {
  return {key, RULE_TEXT, 0, 0, 0, false, nullptr, fallback, capacity, quiet_when_missing, false};
}
// A setting of the host device: silent when missing, so settings files written for
// the CUDA build need not carry it.
constexpr setting_t host_clamp(const char* key, int fallback, int min, int max) {
  return {key, RULE_CLAMP, fallback, min, max, false, nullptr, nullptr, 0, true, true};
}

}  // namespace

const setting_t settings_table[SETTING_COUNT] = {
    clamp("SievePrimes", 25000, SIEVE_PRIMES_LOWER_LIMIT, SIEVE_DEPTH_MAX),
    must_be("SievePrimesAdjust", 1, 1, "using default value (%d)"),
    // The sieve depth moves between these two; each must also leave room for SievePrimes.
    read_fallback("SievePrimesMin", SIEVE_PRIMES_LOWER_LIMIT, SIEVE_PRIMES_LOWER_LIMIT, SIEVE_DEPTH_MAX - 1,
                  "using min value (%d)"),
    read_fallback("SievePrimesMax", SIEVE_DEPTH_MAX, SIEVE_PRIMES_LOWER_LIMIT + 1, SIEVE_DEPTH_MAX,
                  "using max value (%d)"),
    clamp("NumStreams", 3, 1, NUM_STREAMS_MAX),
    clamp("CPUStreams", 3, 1, CPU_STREAMS_MAX),
    clamp("GridSize", 3, 0, 3),  // 2^17 << GridSize candidates per launch
    read_fallback("SieveOnGPU", 1, 0, 1, "enabled by default"),
    clamp("GPUSievePrimes", GPU_SIEVE_PRIMES_DEFAULT, 0, 1075000),
    clamp("GPUSieveSize", GPU_SIEVE_SIZE_DEFAULT, 4, 128),                // units of 2^20 bits
    clamp("GPUSieveProcessSize", GPU_SIEVE_PROCESS_SIZE_DEFAULT, 8, 32),  // units of 1024 bits, a multiple of 8
    must_be("Checkpoints", 1, 1, "enabled by default"),
    seconds("CheckpointDelay", 30, 0, 900, false),
    seconds("WorkFileAddDelay", 600, 30, 3600, true),
    must_be("Stages", 1, 1, "enabled by default"),
    must_be("StopAfterFactor", 1, 2, "set to %d by default"),
    must_be("PrintMode", 0, 1, "set to %d by default"),
    text("V5UserID", "", 50, true),
    text("ComputerID", "", 50, true),
    text("ProgressHeader", "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait", 250, false),
    text("ProgressFormat", "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%", 250, false),
    must_be("AllowSleep", 0, 1, "set to %d by default"),
    must_be("TimeStampInResults", 0, 1, "set to %d by default"),
    host_clamp("HostThreads", 0, 0, 1024),  // 0: every hardware thread the process may use
};
