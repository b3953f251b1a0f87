// The device the host runtime reports, device selection, error texts, and launches
// with bad configurations, which must not run and must leave exactly one error.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "core/launch.h"

namespace {

// Checks the host runtime's answers to device queries, the last-error state that its calls share,
// and which launches may run. The device tests compare reported figures with values read from the
// operating system or with fixed limits. The launch tests pass mark_ran a counter in allocated
// memory, wait for the device, and compare the counter with the number of blocks expected. Reading
// the last error also clears it, so the order of peeks and reads matters, and stale errors are
// drained before a check depends on them.
unsigned usable_threads() {
  cpu_set_t set;
  // The affinity mask counts just the CPUs this process may use: a process pinned to 4 CPUs of a
  // 16-CPU machine gets 4. The hardware count is used when the mask can't be read.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

TEST(DeviceTest, ReportsOneHostDeviceWithTheFiguresOfThisMachine) {
  int count = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  cudaDeviceProp p;
  // Filling the struct with a nonzero pattern exposes fields the call leaves unwritten. An int
  // left at 0xA5A5A5A5 is negative and fails the range checks below.
  memset(&p, 0xA5, sizeof p);
  ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
  const unsigned n = usable_threads();
  EXPECT_STREQ(p.name, ("host CPU (" + std::to_string(n) + " threads)").c_str());
  EXPECT_EQ(p.multiProcessorCount, static_cast<int>(n));
  EXPECT_EQ(p.major, 8);
  EXPECT_EQ(p.minor, 9);
  EXPECT_EQ(p.maxThreadsPerBlock, 1024);
  EXPECT_EQ(p.sharedMemPerMultiprocessor, 102400u);
  EXPECT_EQ(p.sharedMemPerBlock, 49152u);
  EXPECT_GE(p.clockRate, 100000) << "core clock in kHz";
  EXPECT_LE(p.clockRate, 10000000) << "core clock in kHz";
  EXPECT_GE(p.memoryClockRate, 100000) << "memory clock in kHz";
  EXPECT_LE(p.memoryClockRate, 10000000) << "memory clock in kHz";
  EXPECT_GE(p.memoryBusWidth, 32);
  EXPECT_LE(p.memoryBusWidth, 4096);
  const size_t physical = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(p.totalGlobalMem, physical);
  int core = 0, memory = 0;
  // Both routes to the clock rates must agree. The zeros set beforehand can't match, since the
  // rates were just required to be at least 100000.
  device_clock_rates(0, &p, &core, &memory);
  EXPECT_EQ(core, p.clockRate);
  EXPECT_EQ(memory, p.memoryClockRate);
}

TEST(DeviceTest, VersionsAreTheToolkitsTheProgramIsBuiltFor) {
  int runtime = 0, driver = 0;
  EXPECT_EQ(cudaRuntimeGetVersion(&runtime), cudaSuccess);
  EXPECT_EQ(cudaDriverGetVersion(&driver), cudaSuccess);
  // CUDA encodes a version as major * 1000 + minor * 10, so 12050 means 12.5.
  EXPECT_EQ(runtime, 12050);
  EXPECT_EQ(driver, 12050);
}

TEST(DeviceTest, OnlyDeviceZeroExists) {
  cudaGetLastError();
  for (int device : {1, 2, -1}) {
    EXPECT_EQ(cudaSetDevice(device), cudaErrorInvalidDevice) << "device " << device;
    // This read clears the error, so the one after cudaGetDeviceProperties proves that the second
    // call recorded its own.
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    cudaDeviceProp p;
    EXPECT_EQ(cudaGetDeviceProperties(&p, device), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  }
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidDevice), "invalid device ordinal");
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync), cudaSuccess);
  EXPECT_EQ(cudaThreadSetCacheConfig(cudaFuncCachePreferShared), cudaSuccess);
}

TEST(DeviceTest, EveryErrorCodeHasItsOwnText) {
  const cudaError_t codes[] = {cudaSuccess,
                               cudaErrorInvalidValue,
                               cudaErrorMemoryAllocation,
                               cudaErrorInitializationError,
                               cudaErrorInvalidConfiguration,
                               cudaErrorInvalidDevicePointer,
                               cudaErrorInvalidMemcpyDirection,
                               cudaErrorInvalidResourceHandle,
                               cudaErrorInvalidDevice,
                               cudaErrorNotReady,
                               cudaErrorLaunchFailure,
                               cudaErrorUnknown};
  std::set<std::string> texts;
  const std::string unknown = cudaGetErrorString(static_cast<cudaError_t>(12345));
  EXPECT_FALSE(unknown.empty());
  for (cudaError_t code : codes) {
    const char* text = cudaGetErrorString(code);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(strlen(text), 3u) << "code " << code;
    // Because unknown is a std::string, this compares characters, not pointers. Even
    // cudaErrorUnknown needs a text different from the fallback for unlisted codes.
    EXPECT_NE(text, unknown) << "code " << code;
    // insert returns false in second when an earlier code already supplied the same text.
    EXPECT_TRUE(texts.insert(text).second) << "code " << code << " shares its text: " << text;
  }
  EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
}

// ---- launch configurations ----

// Sets *ran and touches the whole dynamic share of the block.
__global__ void mark_ran(int* ran, unsigned shared_words) {
  unsigned* share = dynamic_shared<unsigned>();
  // Flattens the thread index with x running fastest: in a 32x32 block, thread (1, 2, 0) gets 1 +
  // 32 * 2 = 65. Only thread 0 goes on, so a block counts once whatever its size.
  unsigned t = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  if (t == 0) {
    // The whole share is written before any of it is read back, so words that overlap would show
    // up as mismatches. With shared_words at 0 neither loop touches share.
    for (unsigned i = 0; i < shared_words; i++) share[i] = i;
    unsigned bad = 0;
    for (unsigned i = 0; i < shared_words; i++) bad += share[i] != i;
    // Blocks share this counter, hence the atomics. A failed block can't be hidden by later ones:
    // with 3 blocks, -1 followed by two increments gives 1, not 3.
    if (bad)
      __atomic_store_n(ran, -1, __ATOMIC_RELAXED);
    else
      __atomic_fetch_add(ran, 1, __ATOMIC_RELAXED);
  }
}

struct config_case {
  const char* name;
  dim3 grid;
  dim3 block;
  size_t shared_bytes;
  bool valid;
};

class LaunchConfigTest : public ::testing::TestWithParam<config_case> {};

TEST_P(LaunchConfigTest, BadConfigurationsDoNotRunAndReportOneError) {
  const config_case c = GetParam();
  int* ran = nullptr;
  ASSERT_EQ(cudaMalloc(&ran, sizeof(int)), cudaSuccess);
  *ran = 0;
  // A stale error here would be mistaken for one raised by the launch.
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  // The kernel counts in 4-byte words, so 49152 bytes become 12288.
  launch(mark_ran, c.grid, c.block, c.shared_bytes, stream, ran, static_cast<unsigned>(c.shared_bytes / 4));
  if (c.valid) {
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  } else {
    // Peek has to come first, because the read after it resets the error. The second read then
    // shows that nothing else is pending.
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidConfiguration) << "peeking leaves the error in place";
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "the error is reported once";
  }
  // The launch may still be pending on the stream, so *ran is final only after synchronizing.
  // Waiting must also succeed after a rejected launch.
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  // Grid (2, 3, 4) expects 2 * 3 * 4 = 24 whatever the block size. A rejected launch must leave
  // the initial 0.
  unsigned long long blocks = c.valid ? 1ull * c.grid.x * c.grid.y * c.grid.z : 0;
  EXPECT_EQ(*ran, static_cast<int>(blocks)) << (c.valid ? "blocks that ran" : "a bad launch ran");
  cudaStreamDestroy(stream);
  cudaFree(ran);
}

// Most limits are tested from both sides: 1024 and 1025 threads, 32 * 32 = 1024 and 32 * 33 =
// 1056, z at 64 and 65, and 49152 and 49153 shared bytes. Dimensions left out of dim3 are 1, so
// the zeros given here are what make a size empty.
INSTANTIATE_TEST_SUITE_P(Configurations, LaunchConfigTest,
                         ::testing::Values(config_case{"block_1024", dim3(2), dim3(1024), 0, true},
                                           config_case{"block_32x32", dim3(1), dim3(32, 32), 0, true},
                                           config_case{"block_z_64", dim3(1), dim3(1, 1, 64), 0, true},
                                           config_case{"share_at_limit", dim3(3), dim3(256), 49152, true},
                                           config_case{"grid_3d", dim3(2, 3, 4), dim3(8), 16, true},
                                           config_case{"block_0", dim3(1), dim3(0), 0, false},
                                           config_case{"block_y_0", dim3(1), dim3(4, 0), 0, false},
                                           config_case{"block_1025", dim3(1), dim3(1025), 0, false},
                                           config_case{"block_32x33", dim3(1), dim3(32, 33), 0, false},
                                           config_case{"block_z_65", dim3(1), dim3(1, 1, 65), 0, false},
                                           config_case{"grid_0", dim3(0), dim3(256), 0, false},
                                           config_case{"grid_z_0", dim3(4, 1, 0), dim3(256), 0, false},
                                           config_case{"share_over_limit", dim3(1), dim3(256), 49153, false},
                                           config_case{"share_far_over", dim3(1), dim3(256), 102400, false}),
                         [](const ::testing::TestParamInfo<config_case>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(LaunchStreamTest, LaunchOnAnUnknownStreamDoesNotRun) {
  int* ran = nullptr;
  ASSERT_EQ(cudaMalloc(&ran, sizeof(int)), cudaSuccess);
  *ran = 0;
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  // Destroying the stream leaves a handle that was once valid but no longer names a stream.
  ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
  cudaGetLastError();
  // Grid and block are valid here, so the stream is the only reason to refuse. Had the kernel run,
  // *ran would be 1.
  launch(mark_ran, dim3(1), dim3(1), 0, stream, ran, 0u);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(*ran, 0);
  cudaFree(ran);
}

}  // namespace
