// Kernels in phases on the host device: every thread of every block runs each phase
// once, a value kept in a per-thread slot across barriers is intact in every thread,
// shared memory and output agree with the same kernel run as fibers and with the
// values computed here, for several block sizes; a barrier inside a phase ends the
// program with a message.
#include <gtest/gtest.h>

#include <vector>

#include "core/block_phases.h"
#include "core/launch.h"

namespace {

constexpr unsigned kMaxThreads = 1024;

ZORFEL_HD_INLINE unsigned kept_value(unsigned block, unsigned t) { return (block * 2654435761u) ^ (t * 40503u + 7u); }

// Four phases over two shared arrays; each phase reads words other threads wrote in
// the phase before, and the last one writes the shared arrays and the slot checks out.
__global__ void phased_neighbours(unsigned* runs, unsigned* slot_ok, unsigned* shared_out) {
  __shared__ unsigned values[kMaxThreads];
  __shared__ unsigned sums[kMaxThreads];
  unsigned* v = values;
  unsigned* s = sums;
  thread_slot<unsigned, kMaxThreads> kept;
  const unsigned n = blockDim.x;
  const unsigned b = blockIdx.x;
  block_phases(
      [&](unsigned t) {
        atomicAdd(&runs[b * n + t], 1u);
        kept[t] = kept_value(b, t);
        v[t] = kept[t] % 1000u;
      },
      [&](unsigned t) { s[t] = v[t] + v[(t + 1) % n] + v[(t + n - 1) % n]; },
      [&](unsigned t) {
        v[t] = s[n - 1 - t];
        kept[t] += 1u;
      },
      [&](unsigned t) {
        slot_ok[b * n + t] = kept[t] == kept_value(b, t) + 1u;
        shared_out[2 * b * n + t] = v[t];
        shared_out[2 * b * n + n + t] = s[t];
      });
}

// What phased_neighbours leaves in shared_out, computed sequentially.
std::vector<unsigned> expected_shared(unsigned blocks, unsigned n) {
  std::vector<unsigned> out(2 * blocks * n);
  for (unsigned b = 0; b < blocks; b++) {
    std::vector<unsigned> v(n), s(n);
    for (unsigned t = 0; t < n; t++) v[t] = kept_value(b, t) % 1000u;
    for (unsigned t = 0; t < n; t++) s[t] = v[t] + v[(t + 1) % n] + v[(t + n - 1) % n];
    for (unsigned t = 0; t < n; t++) out[2 * b * n + t] = s[n - 1 - t];
    for (unsigned t = 0; t < n; t++) out[2 * b * n + n + t] = s[t];
  }
  return out;
}

struct phased_run {
  std::vector<unsigned> runs, slot_ok, shared;
};

phased_run run_phased(unsigned blocks, unsigned n, bool as_fibers) {
  hostcuda::set_phases_as_fibers(as_fibers);
  unsigned *runs = nullptr, *slot_ok = nullptr, *shared = nullptr;
  const size_t threads = size_t{blocks} * n;
  EXPECT_EQ(cudaMalloc(&runs, threads * 4), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&slot_ok, threads * 4), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&shared, 2 * threads * 4), cudaSuccess);
  cudaMemset(runs, 0, threads * 4);
  cudaMemset(slot_ok, 0, threads * 4);
  cudaMemset(shared, 0xff, 2 * threads * 4);
  launch(phased_neighbours, dim3(blocks), dim3(n), 0, nullptr, runs, slot_ok, shared);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  hostcuda::set_phases_as_fibers(false);
  phased_run r{std::vector<unsigned>(runs, runs + threads), std::vector<unsigned>(slot_ok, slot_ok + threads),
               std::vector<unsigned>(shared, shared + 2 * threads)};
  cudaFree(runs);
  cudaFree(slot_ok);
  cudaFree(shared);
  return r;
}

class PhasesTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(PhasesTest, PhasesAndFibersAgreeAndKeepEveryThreadsSlot) {
  const unsigned n = GetParam();
  const unsigned blocks = 5;  // more blocks than the first, which finds out that the kernel runs in phases
  const std::vector<unsigned> want = expected_shared(blocks, n);
  for (bool as_fibers : {false, true}) {
    const phased_run r = run_phased(blocks, n, as_fibers);
    for (size_t i = 0; i < r.runs.size(); i++) {
      ASSERT_EQ(r.runs[i], 1u) << (as_fibers ? "fibers" : "phases") << " block " << i / n << " thread " << i % n;
      ASSERT_EQ(r.slot_ok[i], 1u) << (as_fibers ? "fibers" : "phases") << " block " << i / n << " thread " << i % n;
    }
    EXPECT_EQ(r.shared, want) << (as_fibers ? "fibers" : "phases");
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, PhasesTest, ::testing::Values(1u, 31u, 64u, 100u, 256u, 1024u));

__global__ void barrier_inside_a_phase() {
  block_phases([&](unsigned) { __syncthreads(); });
}

TEST(PhasesDeathTest, ABarrierInsideAPhaseEndsTheProgramWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        launch(barrier_inside_a_phase, dim3(1), dim3(32), 0, nullptr);
        cudaDeviceSynchronize();
      },
      "reached inside a phase");
}

}  // namespace
