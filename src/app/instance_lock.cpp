// The pid-file lock: the platform seam's instance lock, which belongs to the process and
// ends with it, however it ends.
#include "app/instance_lock.h"

#include <cstdio>

#include "platform/platform.h"

int claim_instance(const char* pid_file_name, int* other_pid) {
  switch (platform_claim_instance_lock(pid_file_name, other_pid)) {
    case instance_lock_result::claimed: return INSTANCE_CLAIMED;
    case instance_lock_result::taken: return INSTANCE_TAKEN;
    case instance_lock_result::unchecked: break;
  }
  return INSTANCE_UNCHECKED;
}

void print_another_instance_running(int other_pid) {
  printf("ERROR: another zorfel is running in this folder (pid %d)\n", other_pid);
}
