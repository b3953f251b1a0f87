// Stream semantics of the host runtime: order on one stream, the default stream's
// ordering against the other streams, late reads of asynchronous copies, queries,
// real concurrency of kernels on different streams, and a clean exit.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include <cstring>
#include <thread>
#include <vector>

#include "core/cuda.h"
#include "test_kernels.h"

namespace {

// Two streams and a zeroed scratch area of device memory for the kernels.
class StreamsTest : public ::testing::Test {
 protected:
  struct scratch {
    test_gate gate;
    test_gate gate2;
    int done;
    int done2;
    int values[64];
  };

  void SetUp() override {
    ASSERT_EQ(cudaStreamCreate(&a_), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&b_), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&s_, sizeof(scratch)), cudaSuccess);
    memset(s_, 0, sizeof(scratch));
  }
  void TearDown() override {
    gate_open(&s_->gate);
    gate_open(&s_->gate2);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(s_->gate.timed_out, 0) << "a kernel waited ten seconds at a gate";
    EXPECT_EQ(s_->gate2.timed_out, 0) << "a kernel waited ten seconds at a gate";
    cudaStreamDestroy(a_);
    cudaStreamDestroy(b_);
    cudaFree(s_);
  }

  cudaStream_t a_ = nullptr;
  cudaStream_t b_ = nullptr;
  scratch* s_ = nullptr;
};

TEST_F(StreamsTest, OperationsOnOneStreamRunInQueueOrder) {
  // Everything queues up behind a closed gate, then runs; each step depends on the
  // previous one, so any reordering changes the trace.
  launch_wait_at_gate(a_, &s_->gate, &s_->done);
  int* x = &s_->values[0];
  std::vector<int> host_trace(20, -1);
  int expected = 0;
  std::vector<int> expected_trace;
  for (int i = 0; i < 20; i++) {
    if (i % 5 == 4) {
      ASSERT_EQ(cudaMemsetAsync(x, 0, sizeof(int), a_), cudaSuccess);
      expected = 0;
    } else {
      launch_mix_in(a_, x, i);
      expected = expected * 3 + i;
    }
    ASSERT_EQ(cudaMemcpyAsync(&host_trace[i], x, sizeof(int), cudaMemcpyDeviceToHost, a_), cudaSuccess);
    expected_trace.push_back(expected);
  }
  EXPECT_EQ(cudaStreamQuery(a_), cudaErrorNotReady);
  EXPECT_EQ(host_trace[0], -1) << "work ran before the kernel ahead of it finished";
  gate_open(&s_->gate);
  ASSERT_EQ(cudaStreamSynchronize(a_), cudaSuccess);
  EXPECT_EQ(host_trace, expected_trace);
}

TEST_F(StreamsTest, BackToBackLaunchesRunEveryBlockOnceAndInStreamOrder) {
  // Launches of odd sizes queue up on three streams behind a closed gate, with a
  // default-stream launch per stream between two rounds. Every thread checks that all
  // threads of the earlier launches on its stream had finished before it started.
  cudaStream_t c = nullptr;
  ASSERT_EQ(cudaStreamCreate(&c), cudaSuccess);
  cudaStream_t streams[3] = {a_, b_, c};
  const unsigned sizes[] = {1, 7, 33, 1023, 3, 515, 2, 129};
  const unsigned threads = 3;
  struct queued_launch {
    size_t first;
    unsigned blocks;
  };
  std::vector<queued_launch> launches;
  size_t total_blocks = 0;
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 8; i++)
      for (int s = 0; s < 3; s++) launches.push_back({0, sizes[(i + 3 * s) % 8]});
    for (int s = 0; s < 3; s++) launches.push_back({0, 1});
  }
  for (queued_launch& l : launches) l.first = total_blocks, total_blocks += l.blocks;
  unsigned *hits = nullptr, *counters = nullptr;
  ASSERT_EQ(cudaMalloc(&hits, total_blocks * sizeof(unsigned)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&counters, 4 * sizeof(unsigned)), cudaSuccess);
  memset(hits, 0, total_blocks * sizeof(unsigned));
  memset(counters, 0, 4 * sizeof(unsigned));
  unsigned* early = &counters[3];

  launch_wait_at_gate(a_, &s_->gate, &s_->done);
  unsigned expected[3] = {0, 0, 0};
  size_t next = 0;
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 8; i++) {
      for (int s = 0; s < 3; s++, next++) {
        launch_count_after(streams[s], launches[next].blocks, threads, &hits[launches[next].first], &counters[s],
                           expected[s], early);
        expected[s] += launches[next].blocks * threads;
      }
    }
    for (int s = 0; s < 3; s++, next++) {
      launch_count_after(nullptr, 1, threads, &hits[launches[next].first], &counters[s], expected[s], early);
      expected[s] += threads;
    }
  }
  gate_open(&s_->gate);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(*early, 0u) << "threads that started before earlier work on their stream had finished";
  for (int s = 0; s < 3; s++) EXPECT_EQ(counters[s], expected[s]) << "stream " << s;
  for (size_t l = 0; l < launches.size(); l++) {
    unsigned off = 0;
    for (unsigned b = 0; b < launches[l].blocks; b++) off += hits[launches[l].first + b] != threads;
    EXPECT_EQ(off, 0u) << "launch " << l << " of " << launches[l].blocks << " blocks: blocks not run exactly once";
  }
  EXPECT_EQ(cudaStreamDestroy(c), cudaSuccess);
  cudaFree(hits);
  cudaFree(counters);
}

TEST_F(StreamsTest, LaunchesQueuedWhileEarlierOnesFinishAllRunInOrder) {
  // Small launches queued one by one while the stream drains them, so that a launch is
  // often queued just as the one before it finishes (when it can no longer be chained).
  const unsigned launches = 3000;
  unsigned* counters = nullptr;
  ASSERT_EQ(cudaMalloc(&counters, (launches + 2) * sizeof(unsigned)), cudaSuccess);
  memset(counters, 0, (launches + 2) * sizeof(unsigned));
  unsigned *finished = &counters[0], *early = &counters[1], *hits = &counters[2];
  for (unsigned i = 0; i < launches; i++) {
    launch_count_after(a_, 1, 1, &hits[i], finished, i, early);
    if (i % 7 == 0) cudaStreamQuery(a_);
  }
  ASSERT_EQ(cudaStreamSynchronize(a_), cudaSuccess);
  EXPECT_EQ(*early, 0u) << "launches that started before the one before them had finished";
  EXPECT_EQ(*finished, launches);
  unsigned off = 0;
  for (unsigned i = 0; i < launches; i++) off += hits[i] != 1;
  EXPECT_EQ(off, 0u) << "launches not run exactly once";
  cudaFree(counters);
}

TEST_F(StreamsTest, DefaultStreamWaitsForEarlierWorkOnOtherStreams) {
  launch_wait_at_gate(a_, &s_->gate, &s_->done);
  // Work queued on stream b before the default-stream operation does not wait for it.
  s_->values[10] = 5;
  ASSERT_EQ(cudaMemcpyAsync(&s_->values[11], &s_->values[10], sizeof(int), cudaMemcpyDeviceToDevice, b_), cudaSuccess);
  launch_copy_plus_one(nullptr, &s_->done, &s_->values[0]);  // sees done only after the gate
  ASSERT_TRUE(wait_until_stream_idle(b_)) << "work queued before a default-stream operation waited for it";
  EXPECT_EQ(cudaStreamQuery(nullptr), cudaErrorNotReady);
  gate_open(&s_->gate);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(s_->values[0], 2) << "the default stream ran before earlier work on another stream finished";
  EXPECT_EQ(s_->values[11], 5);
}

TEST_F(StreamsTest, LaterWorkOnOtherStreamsWaitsForTheDefaultStream) {
  launch_wait_at_gate(nullptr, &s_->gate, &s_->done);
  launch_copy_plus_one(b_, &s_->done, &s_->values[0]);
  ASSERT_EQ(cudaMemcpyAsync(&s_->values[1], &s_->done, sizeof(int), cudaMemcpyDeviceToDevice, a_), cudaSuccess);
  EXPECT_EQ(cudaStreamQuery(b_), cudaErrorNotReady);
  EXPECT_EQ(cudaStreamQuery(a_), cudaErrorNotReady);
  gate_open(&s_->gate);
  ASSERT_EQ(cudaStreamSynchronize(b_), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(a_), cudaSuccess);
  EXPECT_EQ(s_->values[0], 2) << "stream b ran ahead of the default-stream kernel queued before it";
  EXPECT_EQ(s_->values[1], 1) << "stream a copied before the default-stream kernel finished";
}

TEST_F(StreamsTest, SynchronousCopyWaitsForAllStreamsAndFinishesBeforeReturning) {
  launch_wait_at_gate(a_, &s_->gate, &s_->done);
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate_open(&s_->gate);
  });
  int host = -1;
  ASSERT_EQ(cudaMemcpy(&host, &s_->done, sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  opener.join();
  EXPECT_EQ(host, 1) << "the synchronous copy did not wait for the kernel on stream a";
  ASSERT_EQ(cudaMemset(&s_->values[2], 0xFF, sizeof(int)), cudaSuccess);
  EXPECT_EQ(s_->values[2], -1) << "the synchronous memset returned before it was done";
}

TEST_F(StreamsTest, AsynchronousCopyReadsItsSourceWhenTheStreamReachesIt) {
  int* pinned = nullptr;
  ASSERT_EQ(cudaHostAlloc(&pinned, 4 * sizeof(int), cudaHostAllocDefault), cudaSuccess);
  for (int i = 0; i < 4; i++) pinned[i] = 100 + i;
  launch_wait_at_gate(a_, &s_->gate, &s_->done);
  ASSERT_EQ(cudaMemcpyAsync(&s_->values[20], pinned, 4 * sizeof(int), cudaMemcpyHostToDevice, a_), cudaSuccess);
  for (int i = 0; i < 4; i++) pinned[i] = 200 + i;  // changed after queueing, before the stream gets there
  gate_open(&s_->gate);
  ASSERT_EQ(cudaStreamSynchronize(a_), cudaSuccess);
  for (int i = 0; i < 4; i++) EXPECT_EQ(s_->values[20 + i], 200 + i) << "word " << i;
  cudaFreeHost(pinned);
}

TEST_F(StreamsTest, QueryIsBusyWhileAKernelRunsAndSuccessAfterwards) {
  EXPECT_EQ(cudaStreamQuery(a_), cudaSuccess) << "a new stream is idle";
  launch_wait_at_gate(a_, &s_->gate, &s_->done);
  for (int i = 0; i < 3; i++) EXPECT_EQ(cudaStreamQuery(a_), cudaErrorNotReady);
  EXPECT_EQ(cudaStreamQuery(b_), cudaSuccess) << "an idle stream reported busy";
  EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "a busy query is not an error";
  gate_open(&s_->gate);
  ASSERT_TRUE(wait_until_stream_idle(a_));
  EXPECT_EQ(s_->done, 1);
  EXPECT_EQ(cudaStreamQuery(a_), cudaSuccess);
}

// A host thread that polls in a tight loop is made to wait inside the query; it must
// still get an answer while the stream stays busy, and see another stream finish.
TEST_F(StreamsTest, TightPollingAnswersWhileBusyAndSeesTheFirstStreamToFinish) {
  launch_wait_at_gate(a_, &s_->gate, &s_->done);
  launch_wait_at_gate(b_, &s_->gate2, &s_->done2);
  for (int i = 0; i < 50; i++) ASSERT_EQ(cudaStreamQuery(a_), cudaErrorNotReady) << "query " << i;
  gate_open(&s_->gate2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool b_idle = false;
  while (!b_idle && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(cudaStreamQuery(a_), cudaErrorNotReady) << "stream a finished with its gate closed";
    b_idle = cudaStreamQuery(b_) == cudaSuccess;
  }
  EXPECT_TRUE(b_idle) << "polling a busy stream hid the other stream's end";
  EXPECT_EQ(s_->done2, 1);
  EXPECT_EQ(s_->done, 0);
  gate_open(&s_->gate);
  bool a_idle = false;
  while (!a_idle && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5))
    a_idle = cudaStreamQuery(a_) == cudaSuccess;
  EXPECT_TRUE(a_idle);
  EXPECT_EQ(s_->done, 1);
}

TEST_F(StreamsTest, KernelsOnDifferentStreamsRunAtTheSameTime) {
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  if (prop.multiProcessorCount < 2) GTEST_SKIP() << "one worker thread: kernels cannot overlap";
  // Each kernel raises its flag and then waits for the next one's (in a ring): all
  // succeed only if all kernels were running at once.
  const int kernels = prop.multiProcessorCount >= 3 ? 3 : 2;
  cudaStream_t c = nullptr;
  ASSERT_EQ(cudaStreamCreate(&c), cudaSuccess);
  cudaStream_t streams[3] = {a_, b_, c};
  int* flags = &s_->values[30];
  int* saw = &s_->values[40];
  for (int i = 0; i < kernels; i++) launch_rendezvous(streams[i], &flags[i], &flags[(i + 1) % kernels], &saw[i]);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  for (int i = 0; i < kernels; i++) EXPECT_EQ(saw[i], 1) << "kernel " << i << " never saw the next one running";
  EXPECT_EQ(cudaStreamDestroy(c), cudaSuccess);
}

TEST_F(StreamsTest, DestroyWaitsForTheStreamsWork) {
  cudaStream_t c = nullptr;
  ASSERT_EQ(cudaStreamCreate(&c), cudaSuccess);
  launch_wait_at_gate(c, &s_->gate2, &s_->done2);
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate_open(&s_->gate2);
  });
  EXPECT_EQ(cudaStreamDestroy(c), cudaSuccess);
  EXPECT_EQ(__atomic_load_n(&s_->done2, __ATOMIC_ACQUIRE), 1) << "destroy returned before the stream's kernel finished";
  opener.join();
  EXPECT_EQ(cudaStreamQuery(c), cudaErrorInvalidResourceHandle) << "a destroyed stream is no longer known";
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
}

std::atomic<int> signals_seen{0};
std::atomic<long> signals_elsewhere{0};
std::atomic<long> listener_tid{0};

void note_signal(int) {
  if (syscall(SYS_gettid) != listener_tid.load()) signals_elsewhere++;
  signals_seen++;
}

TEST(StreamsSignalTest, RuntimeThreadsDoNotTakeTheProgramsSignals) {
  // Only a listener thread accepts SIGUSR1 besides the runtime's threads; every
  // signal must reach the listener.
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  int* x = nullptr;
  ASSERT_EQ(cudaMalloc(&x, sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemset(x, 0, sizeof(int)), cudaSuccess);  // mix_in reads it
  launch_mix_in(stream, x, 1);                            // the workers and executors are running
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  struct sigaction action {};
  action.sa_handler = note_signal;
  struct sigaction previous_action {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous_action), 0);
  std::atomic<bool> stop{false};
  std::thread listener([&] {
    listener_tid = syscall(SYS_gettid);
    while (!stop) std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  while (listener_tid == 0) std::this_thread::yield();
  sigset_t usr1, previous_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask);
  const int sent = 40;
  for (int i = 0; i < sent; i++) {
    kill(getpid(), SIGUSR1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (signals_seen <= i && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  stop = true;
  listener.join();
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGUSR1, &previous_action, nullptr);
  EXPECT_EQ(signals_seen.load(), sent);
  EXPECT_EQ(signals_elsewhere.load(), 0) << "signals handled on runtime threads";
  cudaStreamDestroy(stream);
  cudaFree(x);
}

TEST(StreamsExitTest, ProcessExitsWithStreamsAliveAndAKernelRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(20);  // a hang at exit ends the child by a signal, not with code 7
        cudaStream_t streams[3];
        for (auto& s : streams) cudaStreamCreate(&s);
        test_gate* gate = nullptr;
        int* done = nullptr;
        cudaMalloc(&gate, sizeof(test_gate));
        cudaMalloc(&done, sizeof(int));
        memset(gate, 0, sizeof(test_gate));
        launch_wait_at_gate(streams[0], gate, done);  // never opened
        launch_copy_plus_one(streams[1], done, done);
        launch_copy_plus_one(nullptr, done, done);
        exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
