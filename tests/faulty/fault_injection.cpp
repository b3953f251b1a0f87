// Test build only: a result read-back hook that makes one kernel misreport, chosen by
// the environment of the test: ZORFEL_FAULT_KERNEL=<id> and ZORFEL_FAULT=wrong (the
// first factor altered), none (no factor) or invent (a made-up factor in every class
// of normal work).
#include <cstdlib>
#include <cstring>

#include "pipeline/readback_hook.h"

void after_result_readback(mystuff_t* mystuff, int kernel) {
  const char* id = getenv("ZORFEL_FAULT_KERNEL");
  const char* fault = getenv("ZORFEL_FAULT");
  if (id == nullptr || fault == nullptr || atoi(id) != kernel) return;
  unsigned int* res = mystuff->h_RES;
  if (strcmp(fault, "none") == 0) {
    res[0] = 0;
  } else if (strcmp(fault, "wrong") == 0 && res[0] > 0) {
    res[3] ^= 2;  // the lowest limb of the first factor: still odd, no longer a factor
  } else if (strcmp(fault, "invent") == 0 && mystuff->mode == MODE_NORMAL) {
    res[0] = 1;
    res[1] = 0;
    res[2] = 0;
    res[3] = 1000003;
  }
}
