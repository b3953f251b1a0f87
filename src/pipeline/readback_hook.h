// A hook between the read-back of the result buffer and its use. The program passes it
// without effect; a test build of the binary installs a handler (from a static
// initializer, before main() runs) that makes a kernel report wrong factors or none, so
// the checks of the reports can be seen to work.
#pragma once

#include "core/device_context.h"
#include "pipeline/stage.h"

// The host copies of the result buffer (device.h_RES) and the witness region
// (device.h_witnesses) of class `class_number` have just been read back; `mode` is the
// run mode.
using readback_hook_handler = void (*)(const device_context& device, const stage_record& stage, int mode, int kernel,
                                       int class_number);

// Installs the handler; nullptr takes it away.
void set_readback_hook_handler(readback_hook_handler handler);

// Calls the handler when one is installed.
void after_result_readback(const device_context& device, const stage_record& stage, int mode, int kernel,
                           int class_number);
