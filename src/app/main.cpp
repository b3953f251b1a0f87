// Program entry: start-up, the simple self-test, the assignment loop and shutdown.
#include <cstdio>

#include "config/settings.h"
#include "gpusieve/gpusieve.h"
#include "app/assignment_loop.h"
#include "app/cmdline.h"
#include "app/instance_lock.h"
#include "core/cuda.h"
#include "core/mystuff.h"
#include "app/startup.h"
#include "app/stop.h"
#include "output/console.h"
#include "selftest/selftest.h"
#include "sieve/cpu_sieve.h"
#include "work/add_file.h"

namespace {

// Ends a fatal start-up error: the log is closed, nothing else is released.
int fail_with_log_closed(mystuff_t* mystuff) {
  close_log(mystuff);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering keeps our output in order with what the stop handler writes directly.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  static mystuff_t mystuff;
  mystuff_init(&mystuff);

  cmdline_options options;
  const cmdline_result parsed = parse_command_line(argc, argv, &mystuff, &options);
  if (parsed != cmdline_result::go_on) return cmdline_exit_code(parsed);

  // Before any file is touched: a second zorfel in the same folder would share its files.
  int other_pid = 0;
  if (claim_instance(INSTANCE_PID_FILE, &other_pid) == INSTANCE_TAKEN) {
    print_another_instance_running(other_pid);
    return 1;
  }

  open_log(&mystuff);
  print_banner(&mystuff);
  read_settings(&mystuff);
  set_host_worker_threads(mystuff.host_threads);  // before the device is first used
  if (check_cuda_versions(&mystuff) != 0) return fail_with_log_closed(&mystuff);
  if (select_device(&mystuff, options.device) != 0) return fail_with_log_closed(&mystuff);
  draw_random_selftest_offset(&mystuff);
  if (allocate_buffers(&mystuff) != 0) return fail_with_log_closed(&mystuff);

  // The set-ups print why they failed.
  if (!cpu_sieve_setup()) return 1;
  if (mystuff.sieve_on_gpu == 1) {
    const gpu_sieve_setup_result gpu_sieve = gpu_sieve_setup(&mystuff);
    if (gpu_sieve == gpu_sieve_setup_result::cuda_error) return -1;
    if (gpu_sieve != gpu_sieve_setup_result::ok) return 1;
  }
  if (mystuff.verbosity >= 1) console_log_printf(&mystuff, "\n");
  mystuff.sieve_primes_ceiling = mystuff.sieve_primes_max;

  // The verdict is printed by the self-test; the exit code tells it to scripts.
  if (mystuff.mode != MODE_NORMAL) {
    const selftest_result verdict = run_selftest(&mystuff, selftest_kind::full);
    shutdown(&mystuff);
    return verdict == selftest_result::passed ? 0 : 1;
  }

  console_log_printf(&mystuff, "running a simple selftest...\n");
  mystuff.mode = MODE_SELFTEST_SHORT;
  if (run_selftest(&mystuff, selftest_kind::simple) != selftest_result::passed) return 1;
  mystuff.mode = MODE_NORMAL;

  install_stop_handlers(&mystuff);

  if (options.from_work_file && mystuff.work_file_add_delay != 0) {
    if (process_add_file(mystuff.worktodo_file, mystuff.worktodo_add_file, &mystuff.worktodo_add_state,
                         mystuff.verbosity) != add_file_result::ok)
      mystuff.work_file_add_delay = 0;
  }
  if (!options.from_work_file) mystuff.work_file_add_delay = 0;

  bool needs_shutdown = true;
  int exit_code = run_assignments(&mystuff, &options, &needs_shutdown);
  if (needs_shutdown) shutdown(&mystuff);
  return exit_code;
}
