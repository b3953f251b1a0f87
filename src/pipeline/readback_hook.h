// A hook between the read-back of the result buffer and its use. The program passes it
// without effect; a test build of the binary installs a handler (from a static
// initializer, before main() runs) that makes a kernel report wrong factors or none, so
// the checks of the reports can be seen to work.
#pragma once

#include "core/mystuff.h"

using readback_hook_handler = void (*)(mystuff_t* mystuff, int kernel);

// Installs the handler; nullptr takes it away.
void set_readback_hook_handler(readback_hook_handler handler);

// Calls the handler when one is installed.
void after_result_readback(mystuff_t* mystuff, int kernel);
