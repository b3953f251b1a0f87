// Starting the runtime's own threads (stream executors, workers) so that the
// program's asynchronous signals (Ctrl-C, termination) go to the program's threads
// and never interrupt a kernel or an executor.
#pragma once

#include <csignal>
#include <pthread.h>
#include <thread>
#include <utility>

namespace hostcuda {

// std::thread(f, args...) with the asynchronous signals blocked in the new thread.
template <typename F, typename... A>
std::thread start_runtime_thread(F&& f, A&&... args) {
  sigset_t all, previous;
  sigfillset(&all);
  for (int keep : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&all, keep);
  pthread_sigmask(SIG_BLOCK, &all, &previous);  // the new thread inherits the mask
  std::thread t(std::forward<F>(f), std::forward<A>(args)...);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return t;
}

}  // namespace hostcuda
