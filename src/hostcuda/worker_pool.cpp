// The worker pool. Queued launches wait in one list; each idle worker takes the
// next few blocks of a launch from it, round-robin over the launches present, so
// blocks of launches from different streams interleave. The worker that finishes
// a launch's last block wakes the stream executor waiting for it.
#include "hostcuda/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "hostcuda/block_runner.h"

namespace hostcuda {
namespace {

struct worker_pool {
  std::mutex lock;
  std::condition_variable work_queued;
  std::vector<launch_job*> active;  // launches with blocks not yet handed out
  size_t next_pick = 0;
  unsigned workers = 1;
};

unsigned usable_hardware_threads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

// Blocks handed to a worker at once: a share of what is left, so the tail of a
// launch balances, and few enough threads that a pick stays short.
uint64_t chunk_of(const launch_job& job, unsigned workers) {
  uint64_t left = job.total_blocks - job.next_block;
  uint64_t cap = std::max<uint64_t>(1, 1024 / job.threads_per_block);
  return std::max<uint64_t>(1, std::min(cap, left / (2 * uint64_t{workers})));
}

void worker_main(worker_pool* pool) {
  worker_context* context = worker_context_create();
  for (;;) {
    launch_job* job;
    uint64_t first, count;
    {
      std::unique_lock<std::mutex> guard(pool->lock);
      pool->work_queued.wait(guard, [&] { return !pool->active.empty(); });
      size_t pick = pool->next_pick++ % pool->active.size();
      job = pool->active[pick];
      first = job->next_block;
      count = chunk_of(*job, pool->workers);
      job->next_block += count;
      if (job->next_block == job->total_blocks) pool->active.erase(pool->active.begin() + static_cast<long>(pick));
    }
    for (uint64_t b = first; b < first + count; b++) run_block(context, *job, b);
    if (job->blocks_done.fetch_add(count, std::memory_order_acq_rel) + count == job->total_blocks) {
      std::lock_guard<std::mutex> guard(job->done_lock);
      job->done = true;
      job->done_signal.notify_all();
    }
  }
}

worker_pool* start_pool() {
  auto* pool = new worker_pool();  // lives until the process ends
  pool->workers = usable_hardware_threads();
  for (unsigned i = 0; i < pool->workers; i++) std::thread(worker_main, pool).detach();
  return pool;
}

worker_pool* the_pool() {
  static worker_pool* pool = start_pool();
  return pool;
}

}  // namespace

unsigned worker_thread_count() { return the_pool()->workers; }

void pool_run(launch_job* job) {
  worker_pool* pool = the_pool();
  job->next_block = 0;
  job->blocks_done.store(0, std::memory_order_relaxed);
  job->done = false;
  {
    std::lock_guard<std::mutex> guard(pool->lock);
    pool->active.push_back(job);
  }
  if (job->total_blocks < pool->workers) {
    for (uint64_t i = 0; i < job->total_blocks; i++) pool->work_queued.notify_one();
  } else {
    pool->work_queued.notify_all();
  }
  std::unique_lock<std::mutex> guard(job->done_lock);
  job->done_signal.wait(guard, [&] { return job->done; });
}

}  // namespace hostcuda
