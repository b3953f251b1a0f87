// Stop requests. On POSIX the handler runs in a signal handler, so it only uses
// async-signal-safe calls: the seam's write, a lock-free atomic increment, the removal of
// a held assignment-file lock and _Exit(). On Windows it runs on a thread of its own.
#include "app/stop.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "work/worktodo_lock.h"

namespace {

std::atomic<int>* stop_target = nullptr;
int stop_print_mode = 0;

void write_text(const char* text) { platform_write_in_stop_handler(text); }

// The handler: counts the request in stop_requests and says what happens next.
void on_stop_request(stop_cause cause) {
  if (stop_target == nullptr) return;
  if (stop_print_mode == 1) write_text("\n");
  int requests = stop_target->fetch_add(1) + 1;
  if (requests == 1) {
    write_text("received signal \"");
    write_text(platform_stop_cause_name(cause));
    write_text("\"\n");
    write_text("zorfel will exit once the current class is finished.\n");
    write_text("press ^C again to exit immediately\n");
  } else {
    write_text("zorfel will exit NOW!\n");
    worktodo_lock_release_in_signal_handler();
    std::_Exit(1);
  }
}

}  // namespace

static_assert(std::atomic<int>::is_always_lock_free, "the stop counter must be usable from a signal handler");

void install_stop_handlers(std::atomic<int>* stop_requests, int print_mode) {
  stop_print_mode = print_mode;
  stop_target = stop_requests;
  // A closed terminal stops zorfel like SIGTERM, after the class, so no work since the
  // last checkpoint is lost. Started with SIGHUP ignored (nohup), it keeps running.
  platform_install_stop_handlers(on_stop_request);
}
