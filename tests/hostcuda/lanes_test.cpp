// Lane entries in the host runtime: a barrier-free kernel with a registered lane entry
// runs `lanes` threads per call from threadIdx.x on, the last group of a row cut
// short; with lanes switched off the kernel runs thread by thread with the same
// results; a lane entry that reaches a barrier ends the program with a message.
#include <gtest/gtest.h>

#include <tuple>

#include "core/launch.h"

namespace {

constexpr unsigned kLanes = 8;

unsigned linear_block() { return blockIdx.x + gridDim.x * blockIdx.y; }
unsigned threads_per_block() { return blockDim.x * blockDim.y * blockDim.z; }

// Thread t of the launch adds t * 3 + 1 to out[t] (once per thread: a thread run twice
// or a lane written past the end of a group shows as a wrong value).
__global__ void write_ids(unsigned* out, unsigned* lane_calls) {
  (void)lane_calls;
  const unsigned t = linear_block() * threads_per_block() + threadIdx.y * blockDim.x + threadIdx.x;
  atomicAdd(&out[t], t * 3 + 1);
}
// The same threads, count at a time; counts each call by its group size at
// lane_calls[group start] (the group start must be a multiple of kLanes).
void write_ids_lanes(unsigned count, unsigned* out, unsigned* lane_calls) {
  const unsigned row = linear_block() * threads_per_block() + threadIdx.y * blockDim.x;
  for (unsigned i = 0; i < count; i++) atomicAdd(&out[row + threadIdx.x + i], (row + threadIdx.x + i) * 3 + 1);
  if (threadIdx.x % kLanes != 0) count += 1000;  // a group that starts off the grid of lanes
  atomicAdd(&lane_calls[row + threadIdx.x], count);
}

__global__ void barrier_kernel() { __syncthreads(); }
void barrier_kernel_lanes(unsigned count) {
  (void)count;
  __syncthreads();
}

struct lane_case {
  dim3 grid;
  dim3 block;
};

class LaneEntryTest : public ::testing::TestWithParam<std::tuple<lane_case, bool>> {
 protected:
  static void SetUpTestSuite() { hostcuda::register_lane_entry(write_ids, write_ids_lanes, kLanes); }
  void TearDown() override { hostcuda::set_lanes_enabled(true); }
};

TEST_P(LaneEntryTest, EveryThreadRunsOnceInGroupsOfLanesOrOneByOne) {
  const lane_case c = std::get<0>(GetParam());
  const bool lanes = std::get<1>(GetParam());
  hostcuda::set_lanes_enabled(lanes);
  const unsigned per_block = c.block.x * c.block.y, threads = c.grid.x * c.grid.y * per_block;
  unsigned *out = nullptr, *calls = nullptr;
  ASSERT_EQ(cudaMalloc(&out, threads * 4), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&calls, threads * 4), cudaSuccess);
  cudaMemset(out, 0, threads * 4);
  cudaMemset(calls, 0, threads * 4);
  launch(write_ids, c.grid, c.block, 0, nullptr, out, calls);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (unsigned t = 0; t < threads; t++) ASSERT_EQ(out[t], t * 3 + 1) << "thread " << t;
  for (unsigned t = 0; t < threads; t++) {
    const unsigned x = t % c.block.x;
    unsigned want = 0;
    if (lanes && x % kLanes == 0) want = c.block.x - x < kLanes ? c.block.x - x : kLanes;
    ASSERT_EQ(calls[t], want) << "lane calls at thread " << t;
  }
  cudaFree(out);
  cudaFree(calls);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LaneEntryTest,
                         ::testing::Combine(::testing::Values(lane_case{dim3(3), dim3(64)},
                                                              lane_case{dim3(4), dim3(13)},        // partial last group
                                                              lane_case{dim3(5), dim3(3)},         // one short group
                                                              lane_case{dim3(2, 2), dim3(20, 3)},  // rows of x
                                                              lane_case{dim3(1), dim3(1024)}),
                                            ::testing::Bool()));

TEST(LaneEntryDeathTest, ABarrierInALaneEntryEndsTheProgramWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        hostcuda::register_lane_entry(barrier_kernel, barrier_kernel_lanes, kLanes);
        launch(barrier_kernel, dim3(1), dim3(32), 0, nullptr);
        cudaDeviceSynchronize();
      },
      "__syncthreads\\(\\) reached in the lane entry of a kernel");
}

TEST(LaneFallbackTest, AKernelWithoutALaneEntryStillReachesItsBarriers) {
  // barrier_kernel is registered only inside the death test's child process.
  launch(barrier_kernel, dim3(2), dim3(32), 0, nullptr);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

}  // namespace
