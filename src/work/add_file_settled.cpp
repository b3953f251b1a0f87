// The merge of worktodo.add when the assignment file has no work left: without it, work
// dropped in while the last assignment ran would wait for checks that never come.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/platform.h"
#include "work/add_file.h"

namespace {

// Size and modification time of the add file; false when it is not there.
struct file_look {
  uint64_t size_bytes;
  int64_t modified_ns;
};

bool look_at(const char* name, file_look* look) {
  file_status status;
  if (platform_look_at_file(name, link_handling::follow, &status) != file_result::ok || !status.is_regular_file)
    return false;
  look->size_bytes = status.size_bytes;
  look->modified_ns = status.modified_ns;
  return true;
}

bool same(const file_look& a, const file_look& b) {
  return a.size_bytes == b.size_bytes && a.modified_ns == b.modified_ns;
}

bool stop_requested(const std::atomic<int>* stop_requests) {
  return stop_requests != nullptr && stop_requests->load() != 0;
}

}  // namespace

bool merge_settled_add_file(const char* worktodo_file_name, const char* add_file_name, int verbosity,
                            const std::atomic<int>* stop_requests) {
  file_look before;
  if (!look_at(add_file_name, &before)) return false;
  if (verbosity >= 1)
    printf("no work left; merging \"%s\" once it is unchanged for %d s\n", add_file_name, ADD_FILE_SETTLE_MS / 1000);
  constexpr int STEP_MS = 100;
  for (int quiet_ms = 0; quiet_ms < ADD_FILE_SETTLE_MS; quiet_ms += STEP_MS) {
    if (stop_requested(stop_requests)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(STEP_MS));
    file_look now;
    if (!look_at(add_file_name, &now)) return false;  // taken away by its writer
    if (!same(now, before)) {
      before = now;
      quiet_ms = -STEP_MS;  // a change: the quiet time starts again
    }
  }
  int state = 1;  // seen before: this check merges
  // The queue is empty: worth waiting for a tool that holds the lock, as long as it lives.
  if (process_add_file(worktodo_file_name, add_file_name, &state, verbosity, WORKTODO_LOCK_NO_TIME_LIMIT,
                       stop_requests) != add_file_result::ok)
    return false;
  file_status status;
  return platform_look_at_file(add_file_name, link_handling::follow, &status) == file_result::not_found;
}
