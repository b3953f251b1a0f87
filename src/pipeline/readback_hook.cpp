// The read-back hook: a plain function pointer, so that a test build can install its
// handler without weak symbols (which not every toolchain has).
#include "pipeline/readback_hook.h"

namespace {

readback_hook_handler installed_handler = nullptr;

}  // namespace

void set_readback_hook_handler(readback_hook_handler handler) { installed_handler = handler; }

void after_result_readback(const device_context& device, const stage_record& stage, int mode, int kernel,
                           int class_number) {
  if (installed_handler != nullptr) installed_handler(device, stage, mode, kernel, class_number);
}
