// Kernel execution of the host runtime: indices over grids and blocks of every
// shape, block barriers with static and dynamic shared memory, barrier predicates,
// per-thread stacks, atomics under contention, the hand-out of blocks to the workers
// (each block once, also with a slow worker and with several streams at once), and what
// a block learns of its launch and of the blocks its worker runs next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "core/launch.h"
#include "hostcuda/check_modes.h"
#include "test_kernels.h"

namespace {

// Device buffer of n words, zeroed.
template <typename T>
T* device_zeroed(size_t n) {
  // The tests read and write such buffers through the plain pointer, so they rely on the host
  // runtime's device memory being directly readable by the host.
  T* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, n * sizeof(T)), cudaSuccess);
  EXPECT_EQ(cudaMemset(p, 0, n * sizeof(T)), cudaSuccess);
  return p;
}

// ---- indices ----

__global__ void record_indices(unsigned* hits, unsigned* wrong, int with_barrier) {
  // Both flat numbers let x run fastest, then y, then z. In a 3x2x2 grid, block (2, 1, 1) becomes
  // 2 + 3 * (1 + 2 * 1) = 11, the last of 12; in a 4x3x2 block, thread (3, 2, 1) becomes 23, the
  // last of 24.
  unsigned block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  unsigned thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  unsigned threads = blockDim.x * blockDim.y * blockDim.z;
  // The copy is taken before the barrier because other threads of the block may run while this one
  // waits; afterwards it must find its own indices again.
  uint3 before = threadIdx;
  if (with_barrier) __syncthreads();
  if (threadIdx.x != before.x || threadIdx.y != before.y || threadIdx.z != before.z) atomicAdd(wrong, 1u);
  if (threadIdx.x >= blockDim.x || threadIdx.y >= blockDim.y || threadIdx.z >= blockDim.z) atomicAdd(wrong, 1u);
  if (blockIdx.x >= gridDim.x || blockIdx.y >= gridDim.y || blockIdx.z >= gridDim.z) atomicAdd(wrong, 1u);
  // Each thread has an entry of its own, so a skipped thread leaves 0 and a repeated one leaves 2
  // or more. The add is atomic so that a repeated run on another worker would not be lost.
  atomicAdd(&hits[block * threads + thread], 1u);
}

struct shape_case {
  dim3 grid;
  dim3 block;
};

// The int is the with_barrier argument, 0 or 1, so every shape runs both with and without a
// barrier.
class IndicesTest : public ::testing::TestWithParam<std::tuple<shape_case, int>> {};

TEST_P(IndicesTest, EveryThreadOfEveryBlockRunsOnceWithItsOwnIndices) {
  const shape_case c = std::get<0>(GetParam());
  const int with_barrier = std::get<1>(GetParam());
  // The leading size_t makes the whole product a size_t computation instead of an unsigned one.
  size_t threads = size_t{c.grid.x} * c.grid.y * c.grid.z * c.block.x * c.block.y * c.block.z;
  unsigned* hits = device_zeroed<unsigned>(threads);
  unsigned* wrong = device_zeroed<unsigned>(1);
  launch(record_indices, c.grid, c.block, 0, nullptr, hits, wrong, with_barrier);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(*wrong, 0u);
  size_t off = 0;
  // Deviations are counted and reported in one check, since the 37 by 256 shape alone has 9472
  // entries.
  for (size_t i = 0; i < threads; i++) off += hits[i] != 1;
  EXPECT_EQ(off, 0u) << "threads that ran other than exactly once";
  cudaFree(hits);
  cudaFree(wrong);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, IndicesTest,
    ::testing::Combine(::testing::Values(shape_case{dim3(1), dim3(1)}, shape_case{dim3(37), dim3(256)},
                                         shape_case{dim3(3, 2, 2), dim3(4, 3, 2)}, shape_case{dim3(2), dim3(1024)},
                                         shape_case{dim3(1, 5), dim3(7, 1, 9)}),
                       ::testing::Values(0, 1)));

// ---- block prefix sums ----

constexpr unsigned scan_threads = 256;

// Inclusive prefix sum of each block's slice, in static shared memory.
__global__ void scan_static(const unsigned* in, unsigned* out) {
  // Two rows are needed because every step reads a neighbour's value from the step before; with a
  // single row that neighbour might already have overwritten it.
  __shared__ unsigned buffer[2][scan_threads];
  unsigned t = threadIdx.x;
  unsigned g = blockIdx.x * scan_threads + t;
  int from = 0;
  buffer[from][t] = in[g];
  // The first step reads the entry of thread t - 1, so all inputs have to be stored before anyone
  // goes on.
  __syncthreads();
  // After each step, entry t holds the sum of the last 2 * step inputs up to t, cut off at the
  // start of the slice. Inputs 1, 2, 3, 4 become 1, 3, 5, 7 after step 1 and 1, 3, 6, 10 after
  // step 2.
  for (unsigned step = 1; step < scan_threads; step *= 2) {
    unsigned v = buffer[from][t];
    if (t >= step) v += buffer[from][t - step];
    // Threads below step have nothing to add but still copy their value, because the next step
    // reads only the other row.
    buffer[1 - from][t] = v;
    // This variable is local to the thread, yet all threads flip it equally often and so agree on
    // which row is current.
    from = 1 - from;
    __syncthreads();
  }
  out[g] = buffer[from][t];
}

// The same with blockDim.x threads and the double buffer in the dynamic share.
__global__ void scan_dynamic(const unsigned* in, unsigned* out) {
  // The share must hold 2 * blockDim.x words; the launch in ScanTest passes that size.
  unsigned* buffer = dynamic_shared<unsigned>();
  unsigned n = blockDim.x;
  unsigned t = threadIdx.x;
  unsigned g = blockIdx.x * n + t;
  unsigned from = 0;
  buffer[t] = in[g];
  __syncthreads();
  for (unsigned step = 1; step < n; step *= 2) {
    unsigned v = buffer[from + t];
    if (t >= step) v += buffer[from + t - step];
    // Here from is the offset of the current half, 0 or n, so n - from is the other half. With 64
    // threads it alternates between 0 and 64.
    buffer[(n - from) + t] = v;
    from = n - from;
    __syncthreads();
  }
  out[g] = buffer[from + t];
}

// For the static kernel threads must equal scan_threads, because that kernel cuts its slices by
// the constant and not by blockDim.x.
struct scan_case {
  const char* name;
  bool dynamic;
  unsigned blocks;
  unsigned threads;
};

class ScanTest : public ::testing::TestWithParam<scan_case> {};

TEST_P(ScanTest, BlockPrefixSumMatchesSequentialSums) {
  const scan_case c = GetParam();
  size_t n = size_t{c.blocks} * c.threads;
  unsigned* in = device_zeroed<unsigned>(n);
  unsigned* out = device_zeroed<unsigned>(n);
  std::mt19937 rng(c.blocks * 7919u + c.threads);
  for (size_t i = 0; i < n; i++) in[i] = rng() % 100000;
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  if (c.dynamic) {
    launch(scan_dynamic, dim3(c.blocks), dim3(c.threads), 2 * c.threads * sizeof(unsigned), stream, in, out);
  } else {
    launch(scan_static, dim3(c.blocks), dim3(c.threads), 0, stream, in, out);
  }
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  size_t mismatches = 0;
  for (unsigned b = 0; b < c.blocks; b++) {
    unsigned sum = 0;
    for (unsigned t = 0; t < c.threads; t++) {
      size_t i = size_t{b} * c.threads + t;
      sum += in[i];
      if (out[i] != sum && mismatches++ < 5)
        ADD_FAILURE() << "block " << b << " thread " << t << ": " << out[i] << " != " << sum;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  cudaStreamDestroy(stream);
  cudaFree(in);
  cudaFree(out);
}

// The last argument turns each case's name into the suffix of its test name, which is why the
// names hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, ScanTest,
                         ::testing::Values(scan_case{"static_256x200", false, 200, 256},
                                           scan_case{"dynamic_256x150", true, 150, 256},
                                           scan_case{"dynamic_64x300", true, 300, 64},
                                           scan_case{"dynamic_1024x8", true, 8, 1024}),
                         [](const ::testing::TestParamInfo<scan_case>& info) { return std::string(info.param.name); });

// ---- barrier predicates ----

__global__ void barrier_predicates(int* counts, int* alls, int* anys) {
  unsigned t = threadIdx.x;
  // Each of these calls is a barrier too, so all threads must make the same five calls in the same
  // order.
  int c = __syncthreads_count(t % 3 == 0);
  int all_below = __syncthreads_and(t < 1000);
  int any_last = __syncthreads_or(t == blockDim.x - 1);
  int none = __syncthreads_or(0);
  int all_even = __syncthreads_and(t % 2 == 0);
  unsigned g = blockIdx.x * blockDim.x + t;
  counts[g] = c;
  // Two results are packed into one int, the first worth 2 and the second 1. This also requires
  // the predicates to return exactly 1 for true, not just some nonzero value.
  alls[g] = all_below * 2 + all_even;
  anys[g] = any_last * 2 + none;
}

TEST(BarrierTest, PredicatesCombineOverTheWholeBlock) {
  const unsigned blocks = 12, threads = 200;
  int* counts = device_zeroed<int>(blocks * threads);
  int* alls = device_zeroed<int>(blocks * threads);
  int* anys = device_zeroed<int>(blocks * threads);
  launch(barrier_predicates, dim3(blocks), dim3(threads), 0, nullptr, counts, alls, anys);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  // Rounded up because thread 0 counts as a multiple: (200 + 2) / 3 = 67, for threads 0, 3, ...
  // 198.
  const int multiples_of_3 = (threads + 2) / 3;
  for (unsigned i = 0; i < blocks * threads; i++) {
    ASSERT_EQ(counts[i], multiples_of_3) << "thread " << i;
    ASSERT_EQ(alls[i], 2) << "thread " << i << ": and of (t < 1000) is 1, and of (t even) is 0";
    ASSERT_EQ(anys[i], 2) << "thread " << i << ": or of (t == last) is 1, or of 0 is 0";
  }
  cudaFree(counts);
  cudaFree(alls);
  cudaFree(anys);
}

// Threads at or above `stay` leave before the barriers; the others go on without them.
__global__ void early_exit(int* counts, unsigned stay) {
  unsigned t = threadIdx.x;
  if (t >= stay) return;
  __syncthreads();
  // With a predicate that is true everywhere, the count is the number of threads that still take
  // part, 100 of the 256 in the test.
  int c = __syncthreads_count(1);
  counts[blockIdx.x * blockDim.x + t] = c;
}

TEST(BarrierTest, ThreadsThatLeaveEarlyDoNotHoldUpTheBarrier) {
  const unsigned blocks = 6, threads = 256, stay = 100;
  // The zeroed buffer marks the threads that left: they write nothing, so their entries must still
  // be 0.
  int* counts = device_zeroed<int>(blocks * threads);
  launch(early_exit, dim3(blocks), dim3(threads), 0, nullptr, counts, stay);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  for (unsigned i = 0; i < blocks * threads; i++)
    ASSERT_EQ(counts[i], i % threads < stay ? static_cast<int>(stay) : 0) << "thread " << i;
  cudaFree(counts);
}

// In early_exit thread 0 stays and the barrier works; here thread 0 is the one that leaves, and
// the other threads are left waiting.
__global__ void barrier_without_thread_0() {
  if (threadIdx.x == 0) return;
  __syncthreads();
}

TEST(BarrierDeathTest, ABarrierThatThreadZeroSkipsEndsTheProgramWithAMessage) {
  // The threadsafe style starts the test binary anew for the child instead of just forking, which
  // matters in a process that may already have worker threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        launch(barrier_without_thread_0, dim3(1), dim3(32), 0, nullptr);
        cudaDeviceSynchronize();
      },
      "__syncthreads\\(\\) reached by a thread of a block whose thread 0 never reaches it");
}

// ---- thread-local arrays across barriers ----

// Every thread fills a 4 KiB local array, waits at barriers, and checks it: threads
// must have stacks of their own that survive the switches.
__global__ void local_arrays(unsigned* bad) {
  unsigned local[1024];
  // Thread numbers stay below 65536, so the block number in the upper bits keeps every seed
  // distinct.
  unsigned seed = (blockIdx.x << 16) ^ threadIdx.x;
  // Multiplying by an odd constant is one-to-one modulo 2^32, so two threads never have the same
  // value at the same index, and an overwrite by another thread's array shows.
  for (unsigned i = 0; i < 1024; i++) local[i] = seed * 2654435761u + i;
  __syncthreads();
  __syncthreads();
  unsigned errors = 0;
  for (unsigned i = 0; i < 1024; i++) errors += local[i] != seed * 2654435761u + i;
  if (errors) atomicAdd(bad, errors);
}

TEST(BarrierTest, EachThreadKeepsItsLocalsAcrossBarriers) {
  unsigned* bad = device_zeroed<unsigned>(1);
  // With 256 threads of 4 KiB each, a block keeps 1 MiB of local arrays alive across the barriers.
  launch(local_arrays, dim3(20), dim3(256), 0, nullptr, bad);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(*bad, 0u);
  cudaFree(bad);
}

// ---- atomics ----

__global__ void atomic_inc_once(unsigned* word, unsigned limit, unsigned* old) { *old = atomicInc(word, limit); }

TEST(AtomicTest, AtomicIncWrapsAtItsLimit) {
  struct inc_case {
    unsigned before, limit, after;
  };
  const inc_case cases[] = {
      {5, 10, 6},
      {9, 10, 10},
      {10, 10, 0},
      {11, 10, 0},
      {0, 0, 0},
      {7, 0, 0},
      {0, 1, 1},
      {1, 1, 0},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0},
      {10000, 10000, 0},
      {9999, 10000, 10000},
  };
  unsigned* mem = device_zeroed<unsigned>(2);
  for (const inc_case& c : cases) {
    mem[0] = c.before;
    mem[1] = 12345;
    launch(atomic_inc_once, dim3(1), dim3(1), 0, nullptr, &mem[0], c.limit, &mem[1]);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(mem[1], c.before) << "returned value, before " << c.before << " limit " << c.limit;
    EXPECT_EQ(mem[0], c.after) << "stored value, before " << c.before << " limit " << c.limit;
  }
  cudaFree(mem);
}

__global__ void atomic_inc_histogram(unsigned* counter, unsigned limit, unsigned* histogram, unsigned* sum) {
  unsigned old = atomicInc(counter, limit);
  // The guard keeps a wrong old value from writing past the histogram; it would show up as a
  // missing count, while sum still counts every thread.
  if (old <= limit) atomicAdd(&histogram[old], 1u);
  atomicAdd(sum, 1u);
}

TEST(AtomicTest, ConcurrentAtomicIncHandsOutEveryValueEquallyOften) {
  const unsigned limit = 9, blocks = 64, threads = 256, total = blocks * threads;  // 16384 = 1638 * 10 + 4
  unsigned* counter = device_zeroed<unsigned>(1);
  unsigned* histogram = device_zeroed<unsigned>(limit + 1);
  unsigned* sum = device_zeroed<unsigned>(1);
  // Launches on two streams may overlap, so threads of both compete for the same counter.
  cudaStream_t streams[2];
  for (auto& s : streams) ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  launch(atomic_inc_histogram, dim3(blocks / 2), dim3(threads), 0, streams[0], counter, limit, histogram, sum);
  launch(atomic_inc_histogram, dim3(blocks / 2), dim3(threads), 0, streams[1], counter, limit, histogram, sum);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(*sum, total);
  EXPECT_EQ(*counter, total % (limit + 1));
  // With 16384 increments over 10 values, 0 to 3 are handed out 1639 times and 4 to 9 are handed
  // out 1638 times; the counter itself ends at 4.
  for (unsigned v = 0; v <= limit; v++)
    EXPECT_EQ(histogram[v], total / (limit + 1) + (v < total % (limit + 1) ? 1 : 0)) << "value " << v;
  for (auto& s : streams) cudaStreamDestroy(s);
  cudaFree(counter);
  cudaFree(histogram);
  cudaFree(sum);
}

// ---- hand-out of blocks to the workers ----

int worker_count() {
  cudaDeviceProp prop;
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  return prop.multiProcessorCount;
}

// Waits until every stream of `streams` is idle. A block the hand-out loses leaves its
// launch unfinished for good; the test program then ends with a message after ten
// seconds instead of hanging.
void wait_or_end(const std::vector<cudaStream_t>& streams, const char* what) {
  for (cudaStream_t s : streams) {
    if (wait_until_stream_idle(s)) continue;
    fprintf(stderr, "%s: launches still unfinished after ten seconds (blocks lost)\n", what);
    std::_Exit(1);
  }
}

// Thread 0 of each block adds 1 to runs[its block].
__global__ void count_block_runs(unsigned* runs) {
  if (threadIdx.x != 0 || threadIdx.y != 0 || threadIdx.z != 0) return;
  atomicAdd(&runs[blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z)], 1u);
}

// A launch shape in terms of the pool's workers W: grid.x = max(1, W * per_worker + extra).
struct handout_case {
  int per_worker;
  int extra;
  unsigned grid_y;
  unsigned threads;
};

const handout_case kHandoutCases[] = {
    {0, 1, 1, 32},      // one block
    {1, -1, 1, 64},     // fewer blocks than workers
    {7, 3, 1, 32},      // not a multiple of the workers
    {0, 4096, 1, 256},  // the GPU sieve's test kernels: shares larger than a chunk
    {1, 1, 3, 8},       // two-dimensional grid
};

dim3 handout_grid(const handout_case& c, int workers) {
  const int x = workers * c.per_worker + c.extra;
  return dim3(x > 0 ? static_cast<unsigned>(x) : 1u, c.grid_y);
}

// Every block of every shape runs exactly once: each launch alone on the default
// stream, then all shapes on several streams at once (each stream queueing every shape,
// in its own order, so that launches overlap and chained ones split their shares too).
TEST(HandoutTest, EveryBlockRunsExactlyOnceAloneAndWithOtherStreams) {
  const int workers = worker_count();
  constexpr int kCases = sizeof kHandoutCases / sizeof kHandoutCases[0];
  constexpr int kStreams = 4;
  std::vector<cudaStream_t> streams(kStreams);
  for (cudaStream_t& s : streams) ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  for (int round = 0; round < 2; round++) {
    const int launches_per_case = round == 0 ? 1 : kStreams;
    std::vector<unsigned*> runs(kCases * launches_per_case);
    for (int c = 0; c < kCases; c++) {
      const dim3 grid = handout_grid(kHandoutCases[c], workers);
      for (int l = 0; l < launches_per_case; l++)
        runs[c * launches_per_case + l] = device_zeroed<unsigned>(grid.x * grid.y);
    }
    if (round == 0) {
      for (int c = 0; c < kCases; c++) {
        launch(count_block_runs, handout_grid(kHandoutCases[c], workers), dim3(kHandoutCases[c].threads), 0, nullptr,
               runs[c]);
        wait_or_end({nullptr}, "one launch at a time");
      }
    } else {
      for (int i = 0; i < kCases; i++) {
        for (int s = 0; s < kStreams; s++) {
          const int c = (i + s) % kCases;
          launch(count_block_runs, handout_grid(kHandoutCases[c], workers), dim3(kHandoutCases[c].threads), 0,
                 streams[s], runs[c * launches_per_case + s]);
        }
      }
      wait_or_end(streams, "several streams at once");
    }
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (int c = 0; c < kCases; c++) {
      const dim3 grid = handout_grid(kHandoutCases[c], workers);
      for (int l = 0; l < launches_per_case; l++) {
        const unsigned* r = runs[c * launches_per_case + l];
        unsigned never = 0, again = 0;
        for (unsigned b = 0; b < grid.x * grid.y; b++) never += r[b] == 0, again += r[b] > 1;
        EXPECT_EQ(never + again, 0u) << "round " << round << ", " << grid.x << " x " << grid.y << " blocks on "
                                     << workers << " workers, launch " << l << ": " << never << " never ran, " << again
                                     << " ran more than once";
      }
    }
    for (unsigned* r : runs) cudaFree(r);
  }
  for (cudaStream_t s : streams) cudaStreamDestroy(s);
}

// Block `slow` stands for a worker far slower than the rest: it waits until every block
// but those its worker still has to run after it (the ones promised to follow it) has
// finished, which only happens when the other workers take over the rest of its share.
__global__ void wait_for_the_other_workers(unsigned slow, unsigned* finished, int* timed_out) {
  if (threadIdx.x != 0) return;
  if (blockIdx.x == slow) {
    const unsigned others = gridDim.x - 1 - static_cast<unsigned>(hostcuda::blocks_next_on_worker);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (__atomic_load_n(finished, __ATOMIC_ACQUIRE) < others) {
      if (std::chrono::steady_clock::now() > deadline) {
        *timed_out = 1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  __atomic_fetch_add(finished, 1u, __ATOMIC_ACQ_REL);
}

TEST(HandoutTest, AWorkerHeldUpDoesNotHoldUpTheRestOfItsShare) {
  const int workers = worker_count();
  if (workers < 2) GTEST_SKIP() << "one worker thread: no other worker can take over";
  struct slow_case {
    unsigned blocks;
    unsigned threads;
    unsigned slow;
  };
  const unsigned w = static_cast<unsigned>(workers);
  const slow_case cases[] = {{4096, 256, 0}, {4096, 256, 2048}, {7 * w + 3, 32, 7 * w + 2}, {w + 1, 64, 0}};
  for (const slow_case& c : cases) {
    unsigned* finished = device_zeroed<unsigned>(1);
    int* timed_out = device_zeroed<int>(1);
    launch(wait_for_the_other_workers, dim3(c.blocks), dim3(c.threads), 0, nullptr, c.slow, finished, timed_out);
    wait_or_end({nullptr}, "a worker held up");
    EXPECT_EQ(*timed_out, 0) << c.blocks << " blocks, block " << c.slow
                             << " held up: the other workers left blocks of its share waiting";
    EXPECT_EQ(*finished, c.blocks) << c.blocks << " blocks, block " << c.slow << " held up";
    cudaFree(finished);
    cudaFree(timed_out);
  }
}

// ---- the launch serial and the blocks a worker runs next ----

// What block b saw: its launch, the blocks promised to follow it on its worker, the
// worker (the address of a thread_local) and the worker's count of blocks before it.
struct block_record {
  uint64_t serial;
  uint64_t next_on_worker;
  uintptr_t worker;
  uint64_t worker_sequence;
};

thread_local uint64_t blocks_run_by_this_thread = 0;

__global__ void record_launch_and_order(block_record* records) {
  if (threadIdx.x != 0) return;
  records[blockIdx.x] = {hostcuda::launch_serial, hostcuda::blocks_next_on_worker,
                         reinterpret_cast<uintptr_t>(&blocks_run_by_this_thread), blocks_run_by_this_thread++};
}

// Every block of a launch sees the launch's serial, which no other launch has; a block
// promised n > 0 followers is followed on its worker by the next block in blockIdx,
// which is promised n - 1; in the shuffling mode nothing is promised.
TEST(LaunchOrderTest, SerialsDifferPerLaunchAndTheBlocksPromisedNextFollowInOrder) {
  struct order_case {
    unsigned blocks;
    unsigned threads;
    bool shuffle;
  };
  const order_case cases[] = {{1, 32, false},     {5, 32, false},    {4096, 32, false},
                              {4096, 256, false}, {301, 256, false}, {1000, 64, true}};
  std::vector<uint64_t> serials;
  for (const order_case& c : cases) {
    hostcuda::set_shuffle_order(c.shuffle, 7);
    block_record* records = device_zeroed<block_record>(c.blocks);
    launch(record_launch_and_order, dim3(c.blocks), dim3(c.threads), 0, nullptr, records);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    hostcuda::set_shuffle_order(false, 0);
    const uint64_t serial = records[0].serial;
    EXPECT_NE(serial, 0u);
    for (uint64_t earlier : serials) EXPECT_NE(serial, earlier) << c.blocks << " blocks";
    serials.push_back(serial);
    uint64_t promised = 0;
    for (unsigned b = 0; b < c.blocks; b++) {
      const block_record& r = records[b];
      ASSERT_EQ(r.serial, serial) << "block " << b;
      if (c.shuffle) {
        EXPECT_EQ(r.next_on_worker, 0u) << "block " << b;
        continue;
      }
      ASSERT_LT(b + r.next_on_worker, c.blocks) << "block " << b;
      if (r.next_on_worker == 0) continue;
      promised++;
      const block_record& after = records[b + 1];
      EXPECT_EQ(after.worker, r.worker) << "block " << b;
      EXPECT_EQ(after.worker_sequence, r.worker_sequence + 1) << "block " << b;
      EXPECT_EQ(after.next_on_worker, r.next_on_worker - 1) << "block " << b;
    }
    if (c.blocks > 1000 && !c.shuffle) EXPECT_GT(promised, 0u) << "blocks handed out one at a time";
    cudaFree(records);
  }
}

}  // namespace
