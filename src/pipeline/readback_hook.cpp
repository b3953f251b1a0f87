// The program's hook after the result read-back: nothing to do. Weak, so that a test
// build can link a definition of its own instead.
#include "pipeline/readback_hook.h"

__attribute__((weak)) void after_result_readback(const device_context&, const stage_record&, int, int, int) {}
