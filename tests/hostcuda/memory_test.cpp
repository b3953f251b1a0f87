// Memory of the host runtime: alignment of both kinds of allocation, copies and
// memsets with their argument checks, and frees that wait for queued work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/cuda.h"
#include "hostcuda/sanitizer.h"
#include "test_kernels.h"

namespace {

// Sizes 63, 64 and 65 straddle one alignment unit, and 0 must still give distinct checks something
// to hold: non-null, aligned pointers and copies that succeed. The pattern travels from pinned to
// device memory and back, with the pinned buffer cleared in between, so a copy back that did
// nothing leaves wrong bytes.
TEST(MemoryTest, AllocationsAre64ByteAlignedAndUsable) {
  for (size_t bytes :
       {size_t{0}, size_t{1}, size_t{4}, size_t{63}, size_t{64}, size_t{65}, size_t{1} << 20, (size_t{1} << 20) + 3}) {
    unsigned char* device = nullptr;
    unsigned char* pinned = nullptr;
    ASSERT_EQ(cudaMalloc(&device, bytes), cudaSuccess) << bytes;
    ASSERT_EQ(cudaHostAlloc(&pinned, bytes, cudaHostAllocDefault), cudaSuccess) << bytes;
    ASSERT_NE(device, nullptr);
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(device) % 64, 0u) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pinned) % 64, 0u) << bytes;
    // The factor 7 is odd, so the pattern repeats only after 256 bytes. A copy shifted by one
    // 64-byte unit is noticed, since 64 * 7 mod 256 is 192.
    for (size_t i = 0; i < bytes; i++) pinned[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(cudaMemcpy(device, pinned, bytes, cudaMemcpyHostToDevice), cudaSuccess);
    memset(pinned, 0, bytes);
    ASSERT_EQ(cudaMemcpy(pinned, device, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
    size_t wrong = 0;
    for (size_t i = 0; i < bytes; i++) wrong += pinned[i] != static_cast<unsigned char>(i * 7);
    EXPECT_EQ(wrong, 0u) << bytes;
    EXPECT_EQ(cudaFree(device), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
  }
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
}

// p starts as 1 so that the null check proves the failing call wrote it. The size is 2^64 - 11
// with a 64-bit size_t: adding 63 to round it up to a multiple of 64 would wrap to 52, and a tiny
// allocation could then pass for a success.
TEST(MemoryTest, AnImpossibleAllocationFailsWithoutAPointer) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(cudaMalloc(&p, ~size_t{0} - 10), cudaErrorMemoryAllocation);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  // Reading the last error also resets it, so the second read reports success.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Under AddressSanitizer device memory has exactly the size asked for, so one byte past
// a buffer is reported, even inside its last alignment unit.
TEST(MemoryTest, SanitizerBuildReportsAccessesPastTheRequestedSize) {
  if (!hostcuda::address_sanitizer) GTEST_SKIP() << "needs the AddressSanitizer build";
  // The threadsafe style starts the test binary afresh for the child instead of continuing from a
  // bare fork, which matters once a process has several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Rounded up to whole units, 100 bytes would occupy 128, and index 100 would fall into the
  // padding unreported. The volatile access keeps the compiler from dropping the store. If the
  // allocation fails, the statement ends normally and the death test fails.
  EXPECT_DEATH(
      {
        void* p = nullptr;
        if (cudaMalloc(&p, 100) == cudaSuccess) static_cast<volatile unsigned char*>(p)[100] = 1;
      },
      "heap-buffer-overflow");
  void* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, 100), cudaSuccess);
  static_cast<volatile unsigned char*>(p)[99] = 1;  // the last requested byte is fine
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  cudaFree(p);
}

TEST(MemoryTest, MemsetSetsExactlyTheGivenBytes) {
  unsigned char* device = nullptr;
  ASSERT_EQ(cudaMalloc(&device, 256), cudaSuccess);
  memset(device, 0x11, 256);
  // The range starts off any word boundary and covers bytes 3 to 102, so both edges are checked
  // against the 0x11 background.
  ASSERT_EQ(cudaMemset(device + 3, 0x1FF, 100), cudaSuccess);  // only the low byte counts
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  ASSERT_EQ(cudaMemsetAsync(device + 200, 0, 10, stream), cudaSuccess);
  // The asynchronous memset may still be queued when its call returns, so the host must wait
  // before it reads the bytes.
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  for (int i = 0; i < 256; i++) {
    unsigned char expected = (i >= 3 && i < 103) ? 0xFF : (i >= 200 && i < 210) ? 0 : 0x11;
    ASSERT_EQ(device[i], expected) << "byte " << i;
  }
  cudaStreamDestroy(stream);
  cudaFree(device);
}

TEST(MemoryTest, BadCopyArgumentsAreRefusedAndNothingIsCopied) {
  int a = 1, b = 2;
  EXPECT_EQ(cudaMemcpy(&a, &b, sizeof a, static_cast<cudaMemcpyKind>(7)), cudaErrorInvalidMemcpyDirection);
  // Each refused call must also record its error. Reading it here clears it, so the next check
  // sees only the error of its own call.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(cudaMemcpyAsync(nullptr, &b, sizeof a, cudaMemcpyHostToDevice, nullptr), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemset(nullptr, 0, 4), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  // Waiting before looking at a gives a wrongly queued copy the time to show itself.
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(cudaMemcpy(&a, &b, 0, cudaMemcpyHostToHost), cudaSuccess) << "an empty copy is fine";
  EXPECT_EQ(cudaMemcpy(&a, &b, sizeof a, cudaMemcpyDefault), cudaSuccess);
  EXPECT_EQ(a, 2);
}

TEST(MemoryTest, FreeWaitsForWorkThatStillUsesTheMemory) {
  // A copy out of the buffer is queued behind a closed gate; the free must not
  // release the buffer before the copy has read it.
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  test_gate* gate = nullptr;
  int* done = nullptr;
  int* buffer = nullptr;
  ASSERT_EQ(cudaMalloc(&gate, sizeof(test_gate)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&done, sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&buffer, 1024 * sizeof(int)), cudaSuccess);
  memset(gate, 0, sizeof(test_gate));
  *done = 0;
  for (int i = 0; i < 1024; i++) buffer[i] = i;
  // The fill value -1 is outside 0 to 1023, so a word that was never copied cannot look right.
  std::vector<int> copy(1024, -1);
  launch_wait_at_gate(stream, gate, done);
  ASSERT_EQ(cudaMemcpyAsync(copy.data(), buffer, 1024 * sizeof(int), cudaMemcpyDeviceToHost, stream), cudaSuccess);
  // The gate needs a second thread because cudaFree is expected to block this one. The delay lets
  // the free normally start while the gate is still closed.
  std::thread opener([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate_open(gate);
  });
  ASSERT_EQ(cudaFree(buffer), cudaSuccess);
  // Nothing else has synchronized the stream, so an idle answer here comes from the wait inside
  // the free.
  EXPECT_EQ(cudaStreamQuery(stream), cudaSuccess) << "the free returned while the stream still had work";
  opener.join();
  for (int i = 0; i < 1024; i++) ASSERT_EQ(copy[i], i) << "word " << i;
  // Without a timeout the kernel was let go by gate_open and not by its ten-second limit.
  EXPECT_EQ(gate->timed_out, 0);
  cudaStreamDestroy(stream);
  cudaFree(gate);
  cudaFree(done);
}

}  // namespace
