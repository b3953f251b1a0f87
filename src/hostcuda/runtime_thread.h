// Starting the runtime's own threads (stream executors, workers) so that the
// program's asynchronous signals (Ctrl-C, termination) go to the program's threads
// and never interrupt a kernel or an executor.
#pragma once

#include <thread>
#include <utility>

#include "platform/platform.h"

namespace hostcuda {

// std::thread(f, args...) with the asynchronous signals blocked in the new thread.
template <typename F, typename... A>
std::thread start_runtime_thread(F&& f, A&&... args) {
  signal_mask_saved saved;
  platform_block_asynchronous_signals(&saved);  // the new thread inherits the mask
  std::thread t(std::forward<F>(f), std::forward<A>(args)...);
  platform_restore_signal_mask(&saved);
  return t;
}

}  // namespace hostcuda
