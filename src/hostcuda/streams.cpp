// Stream queues and their executor threads. All queue state sits under one lock.
// Each stream counts the operations queued and finished on it. An operation on the
// default stream records how far every other stream had been queued and waits for
// them to get there; an operation on any other stream records how many default
// operations were queued before it and waits for those. One condition variable
// announces every finished operation to executors and waiting callers; a host thread
// that polls cudaStreamQuery in a tight loop waits on it too, instead of spinning.
// Back-to-back launches on a stream are chained in the worker pool, so the next starts
// when the last block of the one before finishes, not when the executor wakes up.
#include "hostcuda/streams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "hostcuda/errors.h"
#include "hostcuda/polling.h"
#include "hostcuda/runtime_thread.h"

namespace hostcuda {

struct stream;

namespace {

// How far a stream must have got: finished >= target.
struct stream_mark {
  std::shared_ptr<stream> on;
  uint64_t target;
};

struct queued_op {
  stream_op op;
  uint64_t default_ops_before;        // other streams: default operations to wait for
  std::vector<stream_mark> wait_for;  // default stream: earlier work on every stream
};

}  // namespace

struct stream {
  bool is_default = false;
  std::deque<queued_op> queue;
  uint64_t queued = 0;
  std::atomic<uint64_t> queued_hint{0};  // queued, readable without the lock
  uint64_t finished = 0;
  bool stopping = false;
  // The last "not ready" answer of cudaStreamQuery: when it was given and how many
  // operations had finished on the device by then (see wait_out_polling).
  uint64_t busy_answer_finished = UINT64_MAX;
  std::chrono::steady_clock::time_point busy_answer_at{};
  std::condition_variable work_queued;
  std::thread executor;
};

namespace {

struct stream_registry {
  std::mutex lock;
  std::condition_variable progress;         // an operation finished somewhere
  std::atomic<uint64_t> finished_total{0};  // operations finished on all streams
  std::shared_ptr<stream> default_stream;
  std::vector<std::shared_ptr<stream>> streams;  // created, not yet destroyed
};

void executor_main(stream_registry* registry, std::shared_ptr<stream> s);

// Waits, holding guard on entry and exit, until pred() holds: first polling the
// counter that announces a change, then sleeping on signal.
template <typename Pred>
void wait_polling_first(std::unique_lock<std::mutex>& guard, std::condition_variable& signal,
                        const std::atomic<uint64_t>& changes, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + poll_before_sleep;
  while (!pred()) {
    uint64_t seen = changes.load(std::memory_order_acquire);
    guard.unlock();
    bool changed = poll_until([&] { return changes.load(std::memory_order_acquire) != seen; }, deadline);
    guard.lock();
    if (!changed) {
      signal.wait(guard, pred);
      return;
    }
  }
}

stream_registry* start_registry() {
  auto* registry = new stream_registry();  // lives until the process ends
  registry->default_stream = std::make_shared<stream>();
  registry->default_stream->is_default = true;
  start_runtime_thread(executor_main, registry, registry->default_stream).detach();
  return registry;
}

stream_registry* the_registry() {
  static stream_registry* registry = start_registry();
  return registry;
}

// Releases what op owns (the job of a launch).
void free_op(const stream_op& op) {
  if (op.kind == op_kind::launch) {
    op.job->call.destroy(op.job->call.holder);
    delete op.job;
  }
}

// Carries op out on the calling thread.
void run_op(const stream_op& op) {
  switch (op.kind) {
    case op_kind::copy:
      if (op.bytes > 0) memmove(op.dst, op.src, op.bytes);
      break;
    case op_kind::set:
      if (op.bytes > 0) memset(op.dst, op.value, op.bytes);
      break;
    case op_kind::launch:
      pool_wait(op.job);  // the executor frees the job once it has left the queue
      break;
  }
}

bool marks_reached(const std::vector<stream_mark>& marks) {
  for (const stream_mark& m : marks)
    if (m.on->finished < m.target) return false;
  return true;
}

// Caller holds the lock.
bool may_start(const stream_registry* registry, const stream& s, const queued_op& q) {
  if (s.is_default) return marks_reached(q.wait_for);
  return registry->default_stream->finished >= q.default_ops_before;
}

// Marks for "all work queued so far on every stream"; caller holds the lock.
std::vector<stream_mark> marks_of_everything(const stream_registry* registry) {
  std::vector<stream_mark> marks;
  marks.reserve(registry->streams.size() + 1);
  marks.push_back({registry->default_stream, registry->default_stream->queued});
  for (const auto& s : registry->streams) marks.push_back({s, s->queued});
  return marks;
}

bool device_idle(const stream_registry* registry) {
  if (registry->default_stream->finished != registry->default_stream->queued) return false;
  for (const auto& s : registry->streams)
    if (s->finished != s->queued) return false;
  return true;
}

// When operations i - 1 and i of s are launches and launch i may start once the one
// before it has finished, chains it to that one in the pool, so that it starts as soon
// as the last block before it finishes, with no executor in between; caller holds the
// lock. A chained launch counts as started: the pool queues it, not the executor.
void chain_launch(const stream_registry* registry, stream& s, size_t i) {
  if (i == 0 || i >= s.queue.size()) return;
  const queued_op& before = s.queue[i - 1];
  queued_op& q = s.queue[i];
  if (before.op.kind != op_kind::launch || q.op.kind != op_kind::launch || q.op.job->started) return;
  if (may_start(registry, s, q) && pool_start_after(before.op.job, q.op.job)) q.op.job->started = true;
}

void executor_main(stream_registry* registry, std::shared_ptr<stream> s) {
  std::unique_lock<std::mutex> guard(registry->lock);
  for (;;) {
    wait_polling_first(guard, s->work_queued, s->queued_hint, [&] { return !s->queue.empty() || s->stopping; });
    if (s->queue.empty()) return;
    queued_op& next = s->queue.front();
    wait_polling_first(guard, registry->progress, registry->finished_total,
                       [&] { return may_start(registry, *s, next); });
    stream_op op = next.op;
    const bool start = op.kind == op_kind::launch && !op.job->started;
    if (start) op.job->started = true;
    chain_launch(registry, *s, 1);
    guard.unlock();
    if (start) pool_start(op.job);
    run_op(op);
    guard.lock();
    s->queue.pop_front();
    // Only now: until the pop, a launch queued behind it may look at its job to chain.
    free_op(op);
    s->finished++;
    registry->finished_total.fetch_add(1, std::memory_order_release);
    registry->progress.notify_all();
  }
}

// The created stream behind handle, or null; caller holds the lock.
std::shared_ptr<stream> find_stream(const stream_registry* registry, cudaStream_t handle) {
  for (const auto& s : registry->streams)
    if (s.get() == handle) return s;
  return nullptr;
}

// Queues op on s with its ordering marks; caller holds the lock.
void enqueue_locked(stream_registry* registry, stream* s, const stream_op& op) {
  queued_op q{op, 0, {}};
  if (s->is_default) {
    q.wait_for.reserve(registry->streams.size());
    for (const auto& other : registry->streams) q.wait_for.push_back({other, other->queued});
  } else {
    q.default_ops_before = registry->default_stream->queued;
  }
  s->queue.push_back(std::move(q));
  chain_launch(registry, *s, s->queue.size() - 1);
  s->queued++;
  s->queued_hint.store(s->queued, std::memory_order_release);
  s->work_queued.notify_one();
}

// A question about a busy stream that comes again within this time, with no operation
// finished anywhere since the last answer, is a polling loop. It waits for the next
// finished operation, for at most query_wait_limit, so that a host thread that polls
// costs no core while it waits; a caller that did other work between its questions is
// answered at once.
constexpr auto query_repeat_window = std::chrono::microseconds(20);
constexpr auto query_wait_limit = std::chrono::milliseconds(2);

// Called with the lock held for a stream found busy; may wait as above.
void wait_out_polling(stream_registry* registry, std::unique_lock<std::mutex>& guard, stream& s) {
  const uint64_t finished = registry->finished_total.load(std::memory_order_relaxed);
  if (finished == s.busy_answer_finished && std::chrono::steady_clock::now() - s.busy_answer_at < query_repeat_window)
    registry->progress.wait_for(guard, query_wait_limit,
                                [&] { return registry->finished_total.load(std::memory_order_relaxed) != finished; });
  s.busy_answer_finished = registry->finished_total.load(std::memory_order_relaxed);
  s.busy_answer_at = std::chrono::steady_clock::now();
}

// cudaStreamQuery of s; caller holds the lock.
cudaError_t query_locked(stream_registry* registry, std::unique_lock<std::mutex>& guard, stream& s) {
  if (s.finished == s.queued) return cudaSuccess;
  wait_out_polling(registry, guard, s);
  return s.finished == s.queued ? cudaSuccess : cudaErrorNotReady;
}

}  // namespace

cudaError_t stream_enqueue(cudaStream_t handle, const stream_op& op) {
  stream_registry* registry = the_registry();
  std::lock_guard<std::mutex> guard(registry->lock);
  stream* s = registry->default_stream.get();
  if (handle != nullptr) {
    std::shared_ptr<stream> found = find_stream(registry, handle);
    if (!found) {
      free_op(op);
      return record_error(cudaErrorInvalidResourceHandle);
    }
    s = found.get();
  }
  enqueue_locked(registry, s, op);
  return cudaSuccess;
}

void run_synchronously(const stream_op& op) {
  stream_registry* registry = the_registry();
  std::unique_lock<std::mutex> guard(registry->lock);
  if (device_idle(registry)) {
    // Nothing could run before it or beside it: do it here, holding the lock so
    // that nothing queued meanwhile starts before it is done.
    run_op(op);
    return;
  }
  stream* s = registry->default_stream.get();
  enqueue_locked(registry, s, op);
  uint64_t target = s->queued;
  wait_polling_first(guard, registry->progress, registry->finished_total, [&] { return s->finished >= target; });
}

void wait_for_device() {
  stream_registry* registry = the_registry();
  std::unique_lock<std::mutex> guard(registry->lock);
  std::vector<stream_mark> marks = marks_of_everything(registry);
  wait_polling_first(guard, registry->progress, registry->finished_total, [&] { return marks_reached(marks); });
}

}  // namespace hostcuda

using hostcuda::the_registry;

cudaError_t cudaStreamCreate(cudaStream_t* handle) {
  if (handle == nullptr) return hostcuda::record_error(cudaErrorInvalidValue);
  auto* registry = the_registry();
  auto s = std::make_shared<hostcuda::stream>();
  std::lock_guard<std::mutex> guard(registry->lock);
  s->executor = hostcuda::start_runtime_thread(hostcuda::executor_main, registry, s);
  registry->streams.push_back(s);
  *handle = s.get();
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t handle) {
  auto* registry = the_registry();
  std::shared_ptr<hostcuda::stream> s;
  {
    std::unique_lock<std::mutex> guard(registry->lock);
    s = hostcuda::find_stream(registry, handle);
    if (!s) return hostcuda::record_error(cudaErrorInvalidResourceHandle);
    registry->progress.wait(guard, [&] { return s->finished == s->queued; });
    s->stopping = true;
    s->work_queued.notify_one();
    registry->streams.erase(std::find(registry->streams.begin(), registry->streams.end(), s));
  }
  s->executor.join();
  return cudaSuccess;
}

cudaError_t cudaStreamQuery(cudaStream_t handle) {
  auto* registry = the_registry();
  std::unique_lock<std::mutex> guard(registry->lock);
  if (handle == nullptr) return hostcuda::query_locked(registry, guard, *registry->default_stream);
  std::shared_ptr<hostcuda::stream> s = hostcuda::find_stream(registry, handle);
  if (!s) return hostcuda::record_error(cudaErrorInvalidResourceHandle);
  return hostcuda::query_locked(registry, guard, *s);
}

cudaError_t cudaStreamSynchronize(cudaStream_t handle) {
  auto* registry = the_registry();
  if (handle == nullptr) {
    // The default stream orders against every stream: waiting for it waits for all.
    hostcuda::wait_for_device();
    return cudaSuccess;
  }
  std::unique_lock<std::mutex> guard(registry->lock);
  std::shared_ptr<hostcuda::stream> s = hostcuda::find_stream(registry, handle);
  if (!s) return hostcuda::record_error(cudaErrorInvalidResourceHandle);
  uint64_t target = s->queued;
  hostcuda::wait_polling_first(guard, registry->progress, registry->finished_total,
                               [&] { return s->finished >= target; });
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() {
  hostcuda::wait_for_device();
  return cudaSuccess;
}

cudaError_t cudaThreadSynchronize() { return cudaDeviceSynchronize(); }
