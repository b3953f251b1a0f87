// The worker pool. Queued launches wait in one list, oldest first; each idle worker
// takes the next few blocks of the oldest, so a later launch (from another stream)
// gets workers as the earlier one runs out of blocks. The worker that finishes a
// launch's last block queues the stream's next launch if one is chained to it, then
// wakes the stream executor waiting for it.
#include "hostcuda/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "hostcuda/block_runner.h"
#include "hostcuda/device_host.h"
#include "hostcuda/polling.h"
#include "hostcuda/runtime_thread.h"
#include "platform/platform.h"

namespace hostcuda {
namespace {

struct worker_pool {
  // Taken for every hand-out; the fields up to blocks_left are guarded by it.
  alignas(64) std::mutex lock;
  std::condition_variable work_queued;
  std::vector<launch_job*> active;  // launches with blocks not yet handed out, oldest first
  uint64_t blocks_left = 0;         // blocks of the active launches not yet handed out
  uint64_t launches_queued = 0;     // the serial of the last launch queued
  // Read by polling workers without the lock; written once per launch.
  alignas(64) std::atomic<size_t> active_count{0};  // active.size()
  alignas(64) std::atomic<unsigned> polling{0};     // idle workers that are polling, not sleeping
  unsigned workers = 1;
};

unsigned usable_hardware_threads() { return platform_usable_cpu_count(); }

// Blocks handed to a worker at once: a share of what is left on the whole pool, so
// that the last blocks before the workers run dry balance, and few enough threads that
// a pick stays short. A launch whose tail overlaps other launches keeps whole chunks.
uint64_t chunk_of(const launch_job& job, uint64_t pool_left, unsigned workers) {
  uint64_t left = job.total_blocks - job.next_block;
  uint64_t cap = std::max<uint64_t>(1, 4096 / job.threads_per_block);
  return std::min(left, std::max<uint64_t>(1, std::min(cap, pool_left / (2 * uint64_t{workers}))));
}

// Adds job to the launches present; caller holds the pool's lock.
void push_locked(worker_pool* pool, launch_job* job) {
  job->serial = ++pool->launches_queued;
  pool->active.push_back(job);
  pool->blocks_left += job->total_blocks;
  pool->active_count.store(pool->active.size(), std::memory_order_relaxed);
}

// Wakes sleeping workers for the blocks of job that the polling ones cannot take at
// once.
void wake_workers(worker_pool* pool, const launch_job* job) {
  unsigned polling = pool->polling.load();
  if (job->total_blocks >= pool->workers) {
    if (polling < pool->workers) pool->work_queued.notify_all();
  } else {
    for (uint64_t i = polling; i < job->total_blocks; i++) pool->work_queued.notify_one();
  }
}

// The last block of job has finished: queue the stream's next launch, if chained, then
// tell the waiting executor (which may free job at once).
void finish_launch(worker_pool* pool, launch_job* job) {
  launch_job* next;
  {
    std::lock_guard<std::mutex> guard(pool->lock);
    job->blocks_finished = true;
    next = job->successor;
    if (next != nullptr) push_locked(pool, next);
  }
  if (next != nullptr) wake_workers(pool, next);
  std::lock_guard<std::mutex> guard(job->done_lock);
  job->done.store(true, std::memory_order_release);
  job->done_signal.notify_all();
}

// The `index`-th worker of the pool; on a Windows machine with more than 64 CPUs the
// workers spread over its processor groups.
void worker_main(worker_pool* pool, unsigned index) {
  platform_place_worker_thread(index);
  worker_context* context = worker_context_create();
  for (;;) {
    launch_job* job;
    uint64_t first, count;
    {
      // Idle: poll for a while, then sleep. A worker that loses the race for a
      // launch goes back to polling rather than to sleep.
      auto has_work = [&] { return pool->active_count.load(std::memory_order_relaxed) != 0; };
      const auto deadline = std::chrono::steady_clock::now() + poll_before_sleep;
      std::unique_lock<std::mutex> guard(pool->lock, std::defer_lock);
      pool->polling.fetch_add(1);
      for (;;) {
        bool polled = has_work() || poll_briefly(has_work);
        bool late = !polled || std::chrono::steady_clock::now() > deadline;
        // While polling, a busy lock means another worker is taking the launch.
        if (late) {
          pool->polling.fetch_sub(1);  // before the last look: pool_start then wakes us
          guard.lock();
        } else if (!guard.try_lock()) {
          cpu_spin_hint();
          continue;
        }
        if (!pool->active.empty()) {
          if (!late) pool->polling.fetch_sub(1);
          break;
        }
        if (late) {
          pool->work_queued.wait(guard, [&] { return !pool->active.empty(); });
          break;
        }
        guard.unlock();
      }
      // The oldest launch first, as a GPU's block scheduler does: launches then end one
      // after another, and a stream has the others' run time to queue its next launch.
      job = pool->active.front();
      first = job->next_block;
      count = chunk_of(*job, pool->blocks_left, pool->workers);
      job->next_block += count;
      pool->blocks_left -= count;
      if (job->next_block == job->total_blocks) {
        pool->active.erase(pool->active.begin());
        pool->active_count.store(pool->active.size(), std::memory_order_relaxed);
      }
      // Blocks are left for others: pass the wake-up on. A launch queued while this
      // worker was still counted as polling woke nobody, and this worker may now be
      // busy for a long time.
      if (!pool->active.empty()) pool->work_queued.notify_one();
    }
    // Read before this worker's blocks count as done: once they do, the worker that
    // finishes the last block may free the job at any moment.
    const uint64_t total_blocks = job->total_blocks;
    // In the check modes (shuffled order, fibers per thread) the order is not promised.
    const bool in_order = job->block_order.empty() && !job->checks.strict && !job->checks.shuffle;
    launch_serial = job->serial;
    for (uint64_t b = first; b < first + count; b++) {
      blocks_next_on_worker = in_order ? first + count - 1 - b : 0;
      run_block(context, *job, b);
    }
    if (job->blocks_done.fetch_add(count, std::memory_order_acq_rel) + count == total_blocks) finish_launch(pool, job);
  }
}

// The count asked for before the pool started; 0 means every usable hardware thread.
std::atomic<unsigned> requested_workers{0};
std::atomic<bool> pool_started{false};

worker_pool* start_pool() {
  auto* pool = new worker_pool();  // lives until the process ends
  unsigned requested = requested_workers.load();
  pool->workers = requested > 0 ? requested : usable_hardware_threads();
  pool_started.store(true);
  for (unsigned i = 0; i < pool->workers; i++) start_runtime_thread(worker_main, pool, i).detach();
  return pool;
}

worker_pool* the_pool() {
  static worker_pool* pool = start_pool();
  return pool;
}

}  // namespace

unsigned worker_thread_count() { return the_pool()->workers; }

}  // namespace hostcuda

int host_device_set_worker_threads(unsigned count) {
  if (hostcuda::pool_started.load()) {
    unsigned wanted = count > 0 ? count : hostcuda::usable_hardware_threads();
    return hostcuda::worker_thread_count() == wanted ? 0 : 1;
  }
  hostcuda::requested_workers.store(count);
  return 0;
}

namespace hostcuda {

void pool_start(launch_job* job) {
  worker_pool* pool = the_pool();
  {
    std::lock_guard<std::mutex> guard(pool->lock);
    push_locked(pool, job);
  }
  wake_workers(pool, job);
}

bool pool_start_after(launch_job* running, launch_job* next) {
  worker_pool* pool = the_pool();
  std::lock_guard<std::mutex> guard(pool->lock);
  if (running->blocks_finished) return false;
  running->successor = next;
  return true;
}

void pool_wait(launch_job* job) {
  poll_briefly([&] { return job->done.load(std::memory_order_acquire); });
  // Taking the lock also waits until the finishing worker has let go of the job.
  std::unique_lock<std::mutex> guard(job->done_lock);
  job->done_signal.wait(guard, [&] { return job->done.load(std::memory_order_acquire); });
}

}  // namespace hostcuda
