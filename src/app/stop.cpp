// Stop-signal handling. The handler only uses async-signal-safe calls: signal(),
// write(2), a lock-free atomic increment, unlink() of a held assignment-file lock
// and _exit().
#include "app/stop.h"

#include "work/worktodo_lock.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

std::atomic<int>* stop_target = nullptr;
int stop_print_mode = 0;

void write_text(const char* text) {
  ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
  (void)ignored;
}

}  // namespace

static_assert(std::atomic<int>::is_always_lock_free, "the stop counter must be usable from a signal handler");

void on_stop_signal(int signal_number) {
  signal(signal_number, on_stop_signal);
  if (stop_target == nullptr) return;
  if (stop_print_mode == 1) write_text("\n");
  int requests = stop_target->fetch_add(1) + 1;
  if (requests == 1) {
    if (signal_number == SIGINT)
      write_text("received signal \"SIGINT\"\n");
    else if (signal_number == SIGTERM)
      write_text("received signal \"SIGTERM\"\n");
    else if (signal_number == SIGHUP)
      write_text("received signal \"SIGHUP\"\n");
    write_text("zorfel will exit once the current class is finished.\n");
    write_text("press ^C again to exit immediately\n");
  } else {
    write_text("zorfel will exit NOW!\n");
    worktodo_lock_release_in_signal_handler();
    _exit(1);
  }
}

void install_stop_handlers(std::atomic<int>* stop_requests, int print_mode) {
  stop_print_mode = print_mode;
  stop_target = stop_requests;
  signal(SIGINT, on_stop_signal);
  signal(SIGTERM, on_stop_signal);
  // A closed terminal stops zorfel like SIGTERM, after the class, so no work since the
  // last checkpoint is lost. Started with SIGHUP ignored (nohup), it keeps running.
  struct sigaction hang_up;
  if (sigaction(SIGHUP, nullptr, &hang_up) != 0 || hang_up.sa_handler != SIG_IGN) signal(SIGHUP, on_stop_signal);
}
