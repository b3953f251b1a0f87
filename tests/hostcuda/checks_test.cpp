// The check modes of the host runtime on small fixture kernels: shuffling visits the
// threads of every path (plain loop, fibers per stretch, lane groups, phase loops) and
// the blocks in a seeded random order and catches a kernel that relies on thread
// order; the strict mode stops a divergent barrier and a shared-memory race with the
// kernel's name, leaves correct kernels (barriers, atomics) alone, and starts every
// block with a poisoned share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/block_phases.h"
#include "core/launch.h"
#include "core/shared_view.h"
#include "hostcuda/check_modes.h"

namespace {

// lane_groups_intact steps through a stretch kLanes entries at a time, so kThreads has to stay a
// multiple of kLanes; here 64 threads make 8 groups.
constexpr unsigned kLanes = 8;
constexpr unsigned kThreads = 64;
// Every block gets room for this many stretches, also on paths that record only one. Such a path
// leaves the second half of its block's entries zero, so checks must go by order_path::stretches.
constexpr unsigned kStretches = 2;

// Failures are reported with EXPECT because the ASSERT macros return without a value and so don't
// compile in a function that returns a pointer.
template <typename T>
T* device_zeroed(size_t n) {
  T* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, n * sizeof(T)), cudaSuccess);
  cudaMemset(p, 0, n * sizeof(T));
  return p;
}

// Copies n elements to the host and frees the device buffer, so the caller must not use the
// pointer afterwards. Work that writes the buffer has to be synchronized first.
template <typename T>
std::vector<T> take(T* device, size_t n) {
  std::vector<T> v(n);
  cudaMemcpy(v.data(), device, n * sizeof(T), cudaMemcpyDeviceToHost);
  cudaFree(device);
  return v;
}

// Each records the threads of its block in the order they ran, stretch by stretch:
// seq[(block * stretches + stretch) * n + i] is the i-th thread to run the stretch.
ZORFEL_DEVICE_INLINE void record(unsigned* seq, unsigned* ticks, unsigned stretch, unsigned t) {
  // atomicAdd returns the count before the addition, which gives each caller an entry of its own.
  // In block 1, stretch 1 the slot is 3, so with 64 threads the third thread to arrive finds tick
  // 2 and writes seq[194]. The ticks must start at zero.
  const unsigned slot = blockIdx.x * kStretches + stretch;
  seq[slot * blockDim.x + atomicAdd(&ticks[slot], 1u)] = t;
}
__global__ void order_plain(unsigned* seq, unsigned* ticks) { record(seq, ticks, 0, threadIdx.x); }
__global__ void order_fibers(unsigned* seq, unsigned* ticks) {
  record(seq, ticks, 0, threadIdx.x);
  __syncthreads();
  record(seq, ticks, 1, threadIdx.x);
}
__global__ void order_phases(unsigned* seq, unsigned* ticks) {
  // Records the index handed to each phase, not threadIdx.x; the test expects every phase to be
  // handed each of 0 to 63 once per block.
  block_phases([&](unsigned t) { record(seq, ticks, 0, t); }, [&](unsigned t) { record(seq, ticks, 1, t); });
}
// Has the same body as order_plain but is a function of its own, since the lane entry is
// registered by kernel address and order_plain must stay without one.
__global__ void order_lanes(unsigned* seq, unsigned* ticks) { record(seq, ticks, 0, threadIdx.x); }
void order_lanes_entry(unsigned count, unsigned* seq, unsigned* ticks) {
  // One call stands for `count` consecutive threads that start at threadIdx.x: called at thread 8
  // with count 8, it records 8 to 15.
  for (unsigned i = 0; i < count; i++) record(seq, ticks, 0, threadIdx.x + i);
}

struct order_path {
  const char* name;
  void (*kernel)(unsigned*, unsigned*);
  // How many stretches the kernel records, at most kStretches.
  unsigned stretches;
};

std::vector<unsigned> run_order(const order_path& path, unsigned blocks) {
  // Sized by kStretches and not path.stretches, to match the slots computed in record: 3 blocks
  // take 3 * 2 * 64 = 384 words.
  unsigned* seq = device_zeroed<unsigned>(blocks * kStretches * kThreads);
  unsigned* ticks = device_zeroed<unsigned>(blocks * kStretches);
  launch(path.kernel, dim3(blocks), dim3(kThreads), 0, nullptr, seq, ticks);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  cudaFree(ticks);
  return take(seq, blocks * kStretches * kThreads);
}

class ShuffleOrderTest : public ::testing::TestWithParam<order_path> {
 protected:
  static void SetUpTestSuite() { hostcuda::register_lane_entry(order_lanes, order_lanes_entry, kLanes); }
  // Runs even when an ASSERT leaves the test body early, so a shuffled order can't leak into the
  // next test.
  void TearDown() override { hostcuda::set_shuffle_order(false, 0); }
};

// Threads of a lane group run together in order; shuffling moves whole groups.
bool lane_groups_intact(const std::vector<unsigned>& seq, size_t first) {
  // Each eight entries must count up from a multiple of 8: 16 to 23 passes, while 17 to 24 also
  // counts up but straddles two groups and is refused.
  for (size_t i = first; i < first + kThreads; i += kLanes)
    for (unsigned j = 0; j < kLanes; j++)
      if (seq[i + j] != seq[i] + j || seq[i] % kLanes != 0) return false;
  return true;
}

// The unshuffled run comes first as a baseline: each stretch must run in thread order there, or a
// different order under a seed would prove nothing about shuffling.
TEST_P(ShuffleOrderTest, EveryStretchRunsEachThreadOnceInARandomReproducibleOrder) {
  const order_path& path = GetParam();
  const unsigned blocks = 3;
  std::vector<unsigned> in_order(kThreads);
  std::iota(in_order.begin(), in_order.end(), 0u);
  const std::vector<unsigned> ordered = run_order(path, blocks);
  // the stretches of the run, each kThreads entries from its start
  std::vector<size_t> stretch_starts;
  // With two stretches the starts are 0, 64, 128 up to 320; with one they are 0, 128 and 256,
  // skipping the unused halves.
  for (unsigned b = 0; b < blocks; b++)
    for (unsigned s = 0; s < path.stretches; s++) stretch_starts.push_back((b * kStretches + s) * kThreads);
  for (size_t first : stretch_starts)
    ASSERT_TRUE(std::equal(in_order.begin(), in_order.end(), ordered.begin() + first)) << "at " << first;
  for (uint64_t seed : {1u, 2u, 977u}) {
    SCOPED_TRACE(testing::Message() << path.name << " shuffle seed " << seed);
    hostcuda::set_shuffle_order(true, seed);
    const std::vector<unsigned> shuffled = run_order(path, blocks);
    // Setting the seed again puts both runs directly after the same call. Reproducibility is
    // checked from that point, not for two launches in a row under one setting.
    hostcuda::set_shuffle_order(true, seed);
    EXPECT_EQ(run_order(path, blocks), shuffled) << "the same seed gave another order";
    hostcuda::set_shuffle_order(false, 0);
    for (size_t s : stretch_starts) {
      const auto first = shuffled.begin() + s;
      // Sorting a copy shows both faults at once: a thread that ran twice and one that never ran
      // each make it differ from 0 to 63.
      std::vector<unsigned> sorted(first, first + kThreads);
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(sorted, in_order) << "stretch at " << s << " did not run every thread once";
      EXPECT_FALSE(std::equal(in_order.begin(), in_order.end(), first)) << "stretch " << s << " ran in order";
      if (path.kernel == order_lanes) {
        EXPECT_TRUE(lane_groups_intact(shuffled, s)) << "stretch " << s;
      }
    }
    // a new order for each stretch and each block
    for (size_t s : stretch_starts) {
      // The first stretch is the reference and would equal itself, so it is skipped; the others
      // are compared with it, not with one another.
      if (s > 0) {
        EXPECT_FALSE(std::equal(shuffled.begin(), shuffled.begin() + kThreads, shuffled.begin() + s)) << s;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ShuffleOrderTest,
                         ::testing::Values(order_path{"plain loop", order_plain, 1},
                                           order_path{"fibers", order_fibers, 2}, order_path{"phases", order_phases, 2},
                                           order_path{"lanes", order_lanes, 1}),
                         [](const auto& info) {
                           // Test names in googletest can't contain spaces, so "plain loop" is
                           // shortened. The std::string makes this a comparison of text instead of
                           // pointers.
                           return std::string(info.param.name == std::string("plain loop") ? "plain" : info.param.name);
                         });

// Records the order in which blocks start: every block exactly once, and, shuffled,
// not in the order of their numbers.
__global__ void block_sequence(unsigned* seq, unsigned* tick) { seq[atomicAdd(tick, 1u)] = blockIdx.x; }

TEST(ShuffleBlocks, EveryBlockRunsOnceAndFarFromTheirNumberOrder) {
  const unsigned blocks = 256;
  hostcuda::set_shuffle_order(true, 5);
  unsigned* seq = device_zeroed<unsigned>(blocks);
  unsigned* tick = device_zeroed<unsigned>(1);
  launch(block_sequence, dim3(blocks), dim3(1), 0, nullptr, seq, tick);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  hostcuda::set_shuffle_order(false, 0);
  cudaFree(tick);
  std::vector<unsigned> got = take(seq, blocks);
  // In number order the first quarter of the starts would hold blocks of the first
  // half (workers take neighbouring chunks); shuffled, about half of them are late.
  unsigned late = 0;
  // Of the first 64 starts, about 32 should be blocks numbered 128 or higher. Asking for more than
  // 16 leaves room for chance.
  for (unsigned i = 0; i < blocks / 4; i++) late += got[i] >= blocks / 2;
  EXPECT_GT(late, blocks / 16);
  // Only after the order has been judged may it be sorted away, to check that each block number
  // occurs exactly once.
  std::sort(got.begin(), got.end());
  for (unsigned b = 0; b < blocks; b++) ASSERT_EQ(got[b], b);
}

// Order-dependent: thread 0 publishes a word that the others take without a barrier,
// which works only when thread 0 runs first.
__global__ void reads_what_thread_0_wrote(unsigned* word, unsigned* seen) {
  // The words start at zero, so a thread that runs before thread 0 of its block records 0 instead
  // of the block number plus one.
  if (threadIdx.x == 0) word[blockIdx.x] = blockIdx.x + 1;
  seen[blockIdx.x * blockDim.x + threadIdx.x] = word[blockIdx.x];
}

TEST(ShuffleCatches, AKernelThatReliesOnThreadOrder) {
  const unsigned blocks = 4;
  auto run = [&]() {
    unsigned* word = device_zeroed<unsigned>(blocks);
    unsigned* seen = device_zeroed<unsigned>(blocks * kThreads);
    launch(reads_what_thread_0_wrote, dim3(blocks), dim3(kThreads), 0, nullptr, word, seen);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    cudaFree(word);
    return take(seen, blocks * kThreads);
  };
  const std::vector<unsigned> ordered = run();
  for (unsigned i = 0; i < ordered.size(); i++) ASSERT_EQ(ordered[i], i / kThreads + 1);
  for (uint64_t seed : {1u, 2u, 3u}) {
    hostcuda::set_shuffle_order(true, seed);
    // A single thread that runs ahead of thread 0 in one of the four blocks is enough to make the
    // result differ.
    EXPECT_NE(run(), ordered) << "shuffle seed " << seed;
  }
  hostcuda::set_shuffle_order(false, 0);
}

// ---- strict mode ----

// Divergent barriers: some threads return while others wait; threads at two
// different barrier calls; threads that pass a barrier a different number of times.
__global__ void barrier_in_a_branch() {
  // With 32 threads, 16 to 31 return while 0 to 15 wait at barrier 1.
  if (threadIdx.x < 16) __syncthreads();
}
__global__ void two_barrier_calls(unsigned* out) {
  // Both halves reach exactly one barrier, so a count of barriers would agree; only the place of
  // the call tells them apart.
  if (threadIdx.x % 2)
    __syncthreads();
  else
    out[threadIdx.x] = __syncthreads_or(1);
}
__global__ void barrier_in_a_loop_of_varying_length() {
  // Threads 0, 1 and 2 pass one, two and three barriers. All meet at the first, so the divergence
  // shows at barrier 2.
  for (unsigned i = 0; i < 1 + threadIdx.x % 3; i++) __syncthreads();
}

struct divergent_case {
  void (*launch_it)();
  const char* message;
};

class StrictDeathTest : public ::testing::TestWithParam<divergent_case> {};

TEST_P(StrictDeathTest, ADivergentBarrierStopsTheLaunchNamingTheKernel) {
  // The threadsafe style runs the test program anew for the child instead of only forking, which
  // matters in a process that may already have worker threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Strict mode is set inside the statement, so it takes effect in the child alone and the
  // parent's later tests run without it. The synchronize keeps the child waiting for the launch
  // that should end it.
  EXPECT_DEATH(
      {
        hostcuda::set_strict_checks(true);
        GetParam().launch_it();
        cudaDeviceSynchronize();
      },
      GetParam().message);
}

// The last case registers no name on purpose, so its message must identify the kernel by address.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, StrictDeathTest,
    ::testing::Values(
        divergent_case{[] {
                         hostcuda::register_kernel_name(barrier_in_a_branch, "barrier_in_a_branch");
                         // Either of the two blocks may be the first to be reported, hence the
                         // open x index in the pattern.
                         launch(barrier_in_a_branch, dim3(2), dim3(32), 0, nullptr);
                       },
                       "barrier_in_a_branch: divergent __syncthreads\\(\\) in block \\(., 0, 0\\): thread \\w+ "
                       "returned without reaching barrier 1, at which thread \\w+ waits"},
        divergent_case{[] {
                         hostcuda::register_kernel_name(two_barrier_calls, "two_barrier_calls");
                         launch(two_barrier_calls, dim3(1), dim3(32), 0, nullptr, device_zeroed<unsigned>(32));
                       },
                       "two_barrier_calls: divergent __syncthreads\\(\\) in block \\(0, 0, 0\\): after barrier 0, "
                       "thread 0 waits at one call and thread 1 at another"},
        divergent_case{[] { launch(barrier_in_a_loop_of_varying_length, dim3(1), dim3(32), 0, nullptr); },
                       "kernel at 0x\\w+: divergent __syncthreads\\(\\) .* returned without reaching barrier 2"}));

// Races on shared memory, static and dynamic, plain and in phases.
__global__ void reads_the_neighbours_word_without_a_barrier(unsigned* out) {
  __shared__ unsigned words[kThreads];
  shared_view<unsigned> w(words);
  w[threadIdx.x] = threadIdx.x;
  // Thread 0 reads word 1, at byte 4, which thread 1 writes with no barrier in between.
  out[threadIdx.x] = w[(threadIdx.x + 1) % blockDim.x];
}
__global__ void all_write_one_word() {
  __shared__ unsigned words[kThreads];
  shared_view<unsigned> w(words);
  w[0] = threadIdx.x;
}
__global__ void overwrites_a_listed_byte(unsigned* out) {
  shared_view<unsigned char> list = dynamic_shared_view<unsigned char>();
  list[threadIdx.x] = 1;
  // Threads 0 and 1 both compute index 7 here, since 0 / 2 and 1 / 2 are 0. The highest index is
  // 63 / 2 + 7 = 38, well within the share.
  list[threadIdx.x / 2 + 7] = 2;
  out[threadIdx.x] = list[threadIdx.x];
}
__global__ void phases_reading_a_word_written_in_the_same_phase(unsigned* out) {
  __shared__ unsigned words[kThreads];
  shared_view<unsigned> w(words);
  // The first phase only writes each thread's own word. In the second, thread 0 reads word 3, at
  // byte 12, and thread 3 rewrites it in that same phase.
  block_phases([&](unsigned t) { w[t] = t; },
               [&](unsigned t) {
                 w[t] = w[t] + 1;
                 out[t] = w[(t + 3) % kThreads];
               });
}

struct race_case {
  void (*launch_it)();
  const char* message;
};

class RaceDeathTest : public ::testing::TestWithParam<race_case> {};

TEST_P(RaceDeathTest, ARaceStopsTheLaunchWithTheOffsetAndBothThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        hostcuda::set_strict_checks(true);
        GetParam().launch_it();
        cudaDeviceSynchronize();
      },
      GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RaceDeathTest,
    ::testing::Values(
        race_case{[] {
                    // The registered label differs from the function's name, so the expected
                    // message also shows that the label is what gets printed.
                    hostcuda::register_kernel_name(reads_the_neighbours_word_without_a_barrier, "neighbour_read");
                    launch(reads_the_neighbours_word_without_a_barrier, dim3(1), dim3(kThreads), 0, nullptr,
                           device_zeroed<unsigned>(kThreads));
                  },
                  "neighbour_read: shared-memory race at byte 4 of static shared array 1 \\(256 bytes\\) in block "
                  "\\(0, 0, 0\\): thread 0 read it and thread 1 wrote it"},
        race_case{[] {
                    hostcuda::register_kernel_name(all_write_one_word, "one_word");
                    launch(all_write_one_word, dim3(1), dim3(kThreads), 0, nullptr);
                  },
                  "one_word: shared-memory race at byte 0 of static shared array 1 .*: thread 0 wrote it and "
                  "thread 1 wrote it"},
        race_case{[] {
                    hostcuda::register_kernel_name(overwrites_a_listed_byte, "listed_byte");
                    launch(overwrites_a_listed_byte, dim3(1), dim3(kThreads), 256, nullptr,
                           device_zeroed<unsigned>(kThreads));
                  },
                  "listed_byte: shared-memory race at byte 7 of the dynamic share .*: thread 0 wrote it and "
                  "thread 1 wrote it"},
        race_case{[] {
                    hostcuda::register_kernel_name(phases_reading_a_word_written_in_the_same_phase, "phase_race");
                    launch(phases_reading_a_word_written_in_the_same_phase, dim3(1), dim3(kThreads), 0, nullptr,
                           device_zeroed<unsigned>(kThreads));
                  },
                  "phase_race: shared-memory race at byte 12 of static shared array 1 .*: thread 0 read it and "
                  "thread 3 wrote it"}));

// Correct kernels pass: a barrier between writes and reads, atomics on one word, a
// word each thread rereads itself; the share starts poisoned.
__global__ void neighbour_read_after_a_barrier(unsigned* out, unsigned* first_seen) {
  __shared__ unsigned words[kThreads];
  __shared__ unsigned total;
  shared_view<unsigned> w(words);
  shared_view<unsigned> dyn = dynamic_shared_view<unsigned>();
  // Both reads must come before any write to the share, because they capture what the block found
  // there. Each thread reads only its own words, which is no race.
  first_seen[threadIdx.x] = w[threadIdx.x];
  first_seen[kThreads + threadIdx.x] = dyn[threadIdx.x];
  // The share starts poisoned, so total needs a starting value, and the barrier below must
  // separate this store from the other threads' additions.
  if (threadIdx.x == 0) total = 0;
  w[threadIdx.x] = threadIdx.x * 3;
  w[threadIdx.x] = w[threadIdx.x] + 1;
  __syncthreads();
  atomicAdd(&total, w[(threadIdx.x + 1) % blockDim.x]);
  __syncthreads();
  // The second barrier makes sure all additions are in before thread 0 reads total. Word t holds
  // 3t + 1, so the total is 6112 and out[0] is 4 + 6112 = 6116.
  out[threadIdx.x] = w[(threadIdx.x + 1) % blockDim.x] + (threadIdx.x == 0 ? total : 0);
}

TEST(Strict, CorrectKernelsPassAndEveryBlockStartsWithAPoisonedShare) {
  hostcuda::set_strict_checks(true);
  unsigned poison = 0;
  memset(&poison, hostcuda::share_poison_byte, sizeof poison);
  // The second launch would find the first one's words in the share if it were not poisoned again.
  for (int launch_number = 0; launch_number < 2; launch_number++) {
    unsigned* out = device_zeroed<unsigned>(kThreads);
    unsigned* first_seen = device_zeroed<unsigned>(2 * kThreads);
    // The three blocks write the same entries of out and first_seen, with equal values when all is
    // well. The dynamic share holds one word per thread.
    launch(neighbour_read_after_a_barrier, dim3(3), dim3(kThreads), kThreads * 4, nullptr, out, first_seen);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<unsigned> got = take(out, kThreads);
    const std::vector<unsigned> seen = take(first_seen, 2 * kThreads);
    unsigned sum = 0;
    for (unsigned t = 0; t < kThreads; t++) sum += t * 3 + 1;
    for (unsigned t = 0; t < kThreads; t++)
      ASSERT_EQ(got[t], ((t + 1) % kThreads) * 3 + 1 + (t == 0 ? sum : 0)) << "thread " << t;
    // The first kThreads entries come from the static array, the rest from the dynamic share.
    for (unsigned i = 0; i < 2 * kThreads; i++) ASSERT_EQ(seen[i], poison) << "word " << i;
  }
  hostcuda::set_strict_checks(false);
}

}  // namespace
