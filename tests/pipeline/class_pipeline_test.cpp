// One class through the CPU-sieve pipeline on the host device: the class_result it
// returns (the error, the factor count, the class's statistics as the progress line
// shows them) for a class with a known factor, for a kernel of the other sieve and for a
// stream that fails its query.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/run_modes.h"
#include "core/sieve_geometry.h"
#include "kernels/kernel_list.h"
#include "pipeline/class_pipeline.h"
#include "sieve/cpu_sieve.h"
#include "support/started_device.h"

namespace {

constexpr unsigned int kExponent = 66362159;
// 6901664537 = 2 * 52 * 66362159 + 1 divides M66362159.
constexpr uint64_t kFactorK = 52;
constexpr int kClass = static_cast<int>(kFactorK % CLASS_MODULUS);

// The started device on a quiet stage of M66362159 from 2^32 to 2^40.
started_run* quiet_stage() {
  started_run* m = started_device();
  m->settings.mode = MODE_SELFTEST_SHORT;  // no progress or factor lines
  m->stage.exponent = kExponent;
  m->stage.bit_min = 32;
  m->stage.bit_max_current = 40;
  return m;
}

class_result run_class(started_run* m, int kernel, uint64_t k_max, const device_context* device = nullptr) {
  EXPECT_EQ(cpu_sieve_start_class(kExponent, kFactorK, m->stage.sieve_primes), sieve_start_result::ok);
  return class_pipeline(m->settings, device != nullptr ? *device : m->device, m->stage, kernel, kClass, kFactorK,
                        k_max);
}

TEST(ClassPipeline, ReturnsTheFactorAndTheStatisticsOfTheClass) {
  started_run* m = quiet_stage();
  const int depth = m->stage.sieve_primes;
  const class_result r = run_class(m, KERNEL_75BIT_MUL32, kFactorK + CLASS_MODULUS * 3000000ull);
  EXPECT_EQ(r.error, cudaSuccess);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(m->device.h_RES[3], 6901664537u & 0xFFFFFFFFu);
  EXPECT_EQ(r.stats.class_number, kClass);
  EXPECT_EQ(r.stats.sieve, sieve_path::cpu);
  EXPECT_EQ(r.stats.candidates_per_unit, m->device.threads_per_grid);
  EXPECT_EQ(r.stats.sieve_primes, depth);  // the depth the class was sieved with
  EXPECT_GE(r.stats.work_units, 1);
  EXPECT_GE(r.stats.msec, 1u);
  // The waiting share is measured only over more tables than twice the streams.
  EXPECT_EQ(r.stats.wait_measured, r.stats.work_units > 2 * m->settings.num_streams);
  if (!r.stats.wait_measured) EXPECT_EQ(r.stats.wait_percent, 0.0f);
}

TEST(ClassPipeline, KernelOfTheOtherSieveEndsTheClassWithAnError) {
  started_run* m = quiet_stage();
  const class_result r = run_class(m, KERNEL_75BIT_MUL32_GS, kFactorK);
  EXPECT_EQ(r.error, cudaErrorInvalidValue);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.stats.class_number, kClass);
}

// A stream that answers with an error would never turn idle: the class is abandoned with
// its ERROR line, and the error the query left pending ends it.
TEST(ClassPipeline, StreamThatFailsItsQueryAbandonsTheClass) {
  started_run* m = quiet_stage();
  device_context device = m->device;
  cudaStream_t gone = nullptr;
  ASSERT_EQ(cudaStreamCreate(&gone), cudaSuccess);
  ASSERT_EQ(cudaStreamDestroy(gone), cudaSuccess);
  device.stream[0] = gone;
  testing::internal::CaptureStdout();
  const class_result r = run_class(m, KERNEL_75BIT_MUL32, kFactorK + CLASS_MODULUS * 3000000ull, &device);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ERROR: cudaStreamQuery() failed, abandoning the rest of class " + std::to_string(kClass) + "\n");
  EXPECT_EQ(r.error, cudaErrorInvalidResourceHandle);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.stats.work_units, 1);  // the one table sieved before the round over the streams
}

}  // namespace
