// Tests of gpu_sieve_setup(): adjusted count and minimum exponent with their report
// lines, the uploaded tables, the one-time rule, quiet verbosity and the CUDA error
// pattern.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/primes.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/sieve_tables.h"
#include "config/run_settings.h"
#include "core/device_context.h"

namespace {

class GpuSieveSetup : public testing::Test {
 protected:
  void SetUp() override {
    settings = run_settings{};
    settings.gpu_sieve_size = 4 << 20;
  }
  void TearDown() override { gpu_sieve_free(device); }
  // Runs the set-up and returns what it printed.
  std::string run_setup() {
    testing::internal::CaptureStdout();
    EXPECT_EQ(gpu_sieve_setup(settings, device), gpu_sieve_setup_result::ok);
    return testing::internal::GetCapturedStdout();
  }
  run_settings settings;
  device_context device;
};

struct setup_case {
  int setting;
  int adjusted;
  unsigned int rows;
  unsigned int min_exponent;
};

TEST_F(GpuSieveSetup, ReportsAdjustedCountAndMinimumExponent) {
  const setup_case cases[] = {
      {0, 54, 0, 252},
      {82486, 82486, 322, 1055144},
      {1075000, 1075766, 4202, 16742238},
  };
  for (const setup_case& c : cases) {
    gpu_sieve_free(device);
    settings.gpu_sieve_primes = c.setting;
    const std::string out = run_setup();
    EXPECT_EQ(out, "  GPUSievePrimes (adjusted) " + std::to_string(c.adjusted) + "\n  GPUsieve minimum exponent " +
                       std::to_string(c.min_exponent) + "\n");
    EXPECT_EQ(device.gpu_sieve_primes, c.adjusted);
    EXPECT_EQ(sieve_rows, c.rows);
    EXPECT_EQ(device.gpu_sieve_min_exponent, c.min_exponent);
    EXPECT_EQ(gpu_sieve_ready, 1);
    EXPECT_NE(device.d_sieve_bits, nullptr);
  }
}

// The device tables are the host tables byte for byte (head and room left zero).
TEST_F(GpuSieveSetup, UploadsTheTables) {
  settings.gpu_sieve_primes = 100000;
  run_setup();
  const int n = device.gpu_sieve_primes;
  std::vector<unsigned int> primes(n);
  ASSERT_EQ(first_primes(primes.data(), n), 0);
  std::vector<unsigned int> pinfo(gpu_sieve_pinfo_alloc_bytes(n) / 4, 0), rowinfo(gpu_sieve_rowinfo_bytes(n) / 4, 0);
  const size_t S = gpu_sieve_fill_tables(primes.data(), n, sieve_rows, pinfo.data(), rowinfo.data());
  ASSERT_EQ(S, gpu_sieve_pinfo_bytes(390));

  std::vector<unsigned int> d_pinfo(S / 4), d_rowinfo(rowinfo.size());
  ASSERT_EQ(cudaMemcpy(d_pinfo.data(), device.d_pinfo, S, cudaMemcpyDeviceToHost), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_rowinfo.data(), device.d_rowinfo, rowinfo.size() * 4, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(0, memcmp(d_pinfo.data(), pinfo.data(), S));
  // Word 1 of the pairs is the kernels' business; compare the rest.
  for (size_t w = 0; w < rowinfo.size(); w++) {
    if (w >= 16896 && (w - 16896) % 2 == 1) continue;
    ASSERT_EQ(d_rowinfo[w], rowinfo[w]) << "rowinfo word " << w;
  }
}

TEST_F(GpuSieveSetup, SecondCallChangesNothing) {
  settings.gpu_sieve_primes = 5000;
  run_setup();
  unsigned char* bits = device.d_sieve_bits;
  unsigned char* pinfo = device.d_pinfo;
  int* rowinfo = device.d_rowinfo;
  settings.gpu_sieve_primes = 200000;
  device.gpu_sieve_primes = 200000;
  device.gpu_sieve_min_exponent = 7;
  EXPECT_EQ(run_setup(), "");
  EXPECT_EQ(device.d_sieve_bits, bits);
  EXPECT_EQ(device.d_pinfo, pinfo);
  EXPECT_EQ(device.d_rowinfo, rowinfo);
  EXPECT_EQ(device.gpu_sieve_primes, 200000);
  EXPECT_EQ(device.gpu_sieve_min_exponent, 7u);
  EXPECT_EQ(sieve_rows, 19u);
}

TEST_F(GpuSieveSetup, QuietAtVerbosityZero) {
  settings.verbosity = 0;
  settings.gpu_sieve_primes = 82486;
  EXPECT_EQ(run_setup(), "");
  EXPECT_EQ(device.gpu_sieve_min_exponent, 1055144u);
}

TEST(GpuSieveSetupErrors, CudaErrorPattern) {
  const std::string text = cudaGetErrorString(cudaErrorMemoryAllocation);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(gpu_sieve_cuda_ok(cudaSuccess, 122));
  EXPECT_FALSE(gpu_sieve_cuda_ok(cudaErrorMemoryAllocation, 123));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "gpusieve(123) : CUDA Runtime API error 2: " + text + ".\n");
}

// A bit array the device cannot allocate ends the set-up with the CUDA error pattern.
TEST(GpuSieveSetupErrors, FailedAllocationEndsTheSetUp) {
  run_settings settings;
  device_context device;
  settings.gpu_sieve_size = -8;  // more bytes than any device has
  testing::internal::CaptureStderr();
  const gpu_sieve_setup_result result = gpu_sieve_setup(settings, device);
  const std::string err = testing::internal::GetCapturedStderr();
  gpu_sieve_free(device);
  EXPECT_EQ(result, gpu_sieve_setup_result::cuda_error);
  // The error line ends the output; a sanitizer build may print a warning line before it.
  EXPECT_TRUE(
      std::regex_search(err, std::regex("(^|\n)gpusieve\\([0-9]+\\) : CUDA Runtime API error [0-9]+: .*\\.\n$")))
      << err;
}

}  // namespace
