// Test build only: a result read-back hook that makes one kernel misreport, chosen by
// the environment of the test: ZORFEL_FAULT_KERNEL=<id> and ZORFEL_FAULT=wrong|none.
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
  }
}
