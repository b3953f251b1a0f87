// The platform seam's calls for the host runtime (fiber stacks with a guard page, aligned
// memory, CPUs, memory) and the stop requests: a stop signal reaches the installed
// handler, and not while it is deferred or blocked.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "platform_scratch.h"

namespace {

TEST(PlatformRuntime, FiberStackIsWritableAboveItsGuardPage) {
  const size_t page = platform_page_size();
  ASSERT_GE(page, 4096u);
  // A power of two shares no bit with the number below it, as in 4096 & 4095 == 0.
  EXPECT_EQ(page & (page - 1), 0u);
  // One byte, an exact size and one byte past it show the rounding up to whole pages. With
  // 4096-byte pages, 131072 stays 32 pages, while 131073 takes 33: 135168 usable and 139264
  // mapped.
  for (size_t asked : {size_t{1}, size_t{128} * 1024, size_t{128} * 1024 + 1}) {
    SCOPED_TRACE(asked);
    fiber_stack stack{};
    ASSERT_TRUE(platform_fiber_stack_create(asked, &stack));
    EXPECT_GE(stack.usable_bytes, asked);
    EXPECT_EQ(stack.usable_bytes % page, 0u);
    EXPECT_EQ(stack.mapped_bytes, stack.usable_bytes + page);
    auto* base = static_cast<unsigned char*>(stack.base);
    EXPECT_EQ(static_cast<unsigned char*>(stack.top), base + stack.mapped_bytes);
    // The guard page is the lowest one of the mapping, so the fill starts one page above base;
    // starting at base itself would fault.
    std::memset(base + page, 0xA5, stack.usable_bytes);  // every usable byte can be written
    EXPECT_EQ(static_cast<unsigned char*>(stack.top)[-1], 0xA5);
    platform_fiber_stack_release(&stack);
    EXPECT_EQ(stack.base, nullptr);
  }
}

TEST(PlatformRuntimeDeathTest, FiberStackOverflowFaultsOnTheGuardPage) {
  // The threadsafe style starts the test program anew for the death test, so the child creates its
  // own stack before it reaches the fatal write.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fiber_stack stack{};
  ASSERT_TRUE(platform_fiber_stack_create(64 * 1024, &stack));
  // The stack grows down from top, so this is the first byte an overflow touches, the highest of
  // the guard page. Volatile keeps the compiler from dropping a store nobody reads.
  volatile unsigned char* below = static_cast<unsigned char*>(stack.top) - stack.usable_bytes - 1;
  EXPECT_DEATH(*below = 1, "");
  platform_fiber_stack_release(&stack);
}

TEST(PlatformRuntime, AlignedMemoryHasItsAlignment) {
  for (size_t alignment : {size_t{16}, size_t{64}, size_t{4096}}) {
    // Zero bytes must give a real, aligned pointer too, one that can be freed like the others.
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{100000}}) {
      SCOPED_TRACE(std::to_string(alignment) + " " + std::to_string(bytes));
      void* memory = platform_aligned_alloc(alignment, bytes);
      ASSERT_NE(memory, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % alignment, 0u);
      std::memset(memory, 0x5A, bytes);
      platform_aligned_free(memory);
    }
  }
}

TEST(PlatformRuntime, CpusAndMemoryAreThere) {
  const unsigned cpus = platform_usable_cpu_count();
  EXPECT_GE(cpus, 1u);
  const unsigned online = std::thread::hardware_concurrency();
  // The standard library returns 0 when it cannot tell the number of CPUs, and then there is no
  // upper bound to check.
  if (online > 0) {
    EXPECT_LE(cpus, online);
  }
  platform_place_worker_thread(cpus + 3);  // any index is a valid one
  EXPECT_GT(platform_physical_memory_bytes(), uint64_t{64} << 20);
}

// Written from inside a signal handler, hence atomics and not plain ints.
std::atomic<int> stop_requests{0};
std::atomic<int> last_cause{-1};

// The cause is stored before the count goes up, so whoever sees the new count finds the cause that
// belongs to it.
void count_stop(stop_cause cause) {
  last_cause.store(static_cast<int>(cause));
  stop_requests.fetch_add(1);
}

TEST(PlatformStop, CauseNamesAsTheMessagesShowThem) {
  EXPECT_STREQ(platform_stop_cause_name(stop_cause::interrupt), "SIGINT");
  EXPECT_STREQ(platform_stop_cause_name(stop_cause::terminate), "SIGTERM");
  EXPECT_STREQ(platform_stop_cause_name(stop_cause::hang_up), "SIGHUP");
  EXPECT_STREQ(platform_stop_cause_name(stop_cause::console_close), "CTRL_CLOSE");
  EXPECT_STREQ(platform_stop_cause_name(stop_cause::shut_down), "SHUTDOWN");
}

// Signals are POSIX's stop requests; Windows sends console events to a thread instead,
// which a test program cannot raise without a console.
TEST(PlatformStop, SignalsReachTheHandlerOnceTheyAreLetThrough) {
  if (kWindows) GTEST_SKIP() << "stop requests are console events here";
  platform_install_stop_handlers(count_stop);
  stop_requests.store(0);
  // raise() returns only after the handler has run in this thread, so the count can be checked
  // without waiting.
  std::raise(SIGINT);
  EXPECT_EQ(stop_requests.load(), 1);
  EXPECT_EQ(last_cause.load(), static_cast<int>(stop_cause::interrupt));

  signal_mask_saved deferred;
  platform_defer_stop_requests(&deferred);
  // The signal stays pending while deferred and is delivered as the mask is restored, which takes
  // the count from 1 to 2.
  std::raise(SIGTERM);
  EXPECT_EQ(stop_requests.load(), 1);  // held back
  platform_restore_signal_mask(&deferred);
  EXPECT_EQ(stop_requests.load(), 2);
  EXPECT_EQ(last_cause.load(), static_cast<int>(stop_cause::terminate));

  signal_mask_saved blocked;
  platform_block_asynchronous_signals(&blocked);
  // The second SIGINT also shows that the handler stays installed after its first call.
  std::raise(SIGINT);
  EXPECT_EQ(stop_requests.load(), 2);
  platform_restore_signal_mask(&blocked);
  EXPECT_EQ(stop_requests.load(), 3);
  // With the default action back, an interrupt ends the test program again instead of only being
  // counted.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace
