// The first-hit hook: a plain function pointer, so that a test build can install its
// handler without weak symbols (which not every toolchain has).
#include "sieve/first_hit_hook.h"

namespace {

first_hit_hook_handler installed_handler = nullptr;

}  // namespace

void set_first_hit_hook_handler(first_hit_hook_handler handler) { installed_handler = handler; }

void after_first_hits(unsigned int exponent, uint64_t k_start, int* first_hits, int first, int end) {
  if (installed_handler != nullptr) installed_handler(exponent, k_start, first_hits, first, end);
}
