// Program entry: start-up, the simple self-test, the assignment loop and shutdown.
#include <atomic>
#include <cstdio>

#include "config/run_settings.h"
#include "config/settings.h"
#include "gpusieve/gpusieve.h"
#include "app/assignment_loop.h"
#include "app/cmdline.h"
#include "app/instance_lock.h"
#include "core/cuda.h"
#include "core/device_context.h"
#include "core/timer.h"
#include "app/startup.h"
#include "app/stop.h"
#include "output/console.h"
#include "pipeline/stage.h"
#include "selftest/selftest.h"
#include "sieve/cpu_sieve.h"
#include "work/add_file.h"

namespace {

// Ends a fatal start-up error: the log is closed, nothing else is released.
int fail_with_log_closed() {
  close_log();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering keeps our output in order with what the stop handler writes directly.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  static run_settings settings;
  static device_context device;
  static stage_record stage;
  static add_file_watch add_file;
  static std::atomic<int> stop_requests{0};

  cmdline_options options;
  const cmdline_result parsed = parse_command_line(argc, argv, &settings, &options);
  if (parsed != cmdline_result::go_on) return cmdline_exit_code(parsed);

  // Before any file is touched: a second zorfel in the same folder would share its files.
  int other_pid = 0;
  if (claim_instance(INSTANCE_PID_FILE, &other_pid) == INSTANCE_TAKEN) {
    print_another_instance_running(other_pid);
    return 1;
  }

  open_log(settings);
  print_banner(settings);
  read_settings(&settings);
  stage.sieve_primes = settings.sieve_primes;
  set_host_worker_threads(settings.host_threads);  // before the device is first used
  if (check_cuda_versions(settings) != 0) return fail_with_log_closed();
  if (select_device(settings, &device, options.device) != 0) return fail_with_log_closed();
  draw_random_selftest_offset(settings, &stage);
  if (allocate_buffers(settings, &device) != 0) return fail_with_log_closed();

  // The set-ups print why they failed.
  if (!cpu_sieve_setup()) return 1;
  if (settings.sieve_on_gpu == 1) {
    const gpu_sieve_setup_result gpu_sieve = gpu_sieve_setup(settings, device);
    if (gpu_sieve == gpu_sieve_setup_result::cuda_error) return -1;
    if (gpu_sieve != gpu_sieve_setup_result::ok) return 1;
  }
  if (settings.verbosity >= 1) console_log_printf("\n");
  stage.sieve_primes_ceiling = settings.sieve_primes_max;

  // The verdict is printed by the self-test; the exit code tells it to scripts.
  if (settings.mode != MODE_NORMAL) {
    const selftest_result verdict = run_selftest(settings, device, stage, selftest_kind::full);
    shutdown(settings, &device);
    return verdict == selftest_result::passed ? 0 : 1;
  }

  console_log_printf("running a simple selftest...\n");
  // The add file's checks count from the start of the first stage, the self-test's.
  usec_timer_start(&add_file.timer);
  settings.mode = MODE_SELFTEST_SHORT;
  if (run_selftest(settings, device, stage, selftest_kind::simple) != selftest_result::passed) return 1;
  settings.mode = MODE_NORMAL;

  install_stop_handlers(&stop_requests, settings.print_mode);

  add_file.delay_seconds = options.from_work_file ? settings.work_file_add_delay : 0;
  if (add_file.delay_seconds != 0) {
    if (process_add_file(settings.worktodo_file, settings.worktodo_add_file, &add_file.state, settings.verbosity) !=
        add_file_result::ok)
      add_file.delay_seconds = 0;
  }

  bool needs_shutdown = true;
  int exit_code = run_assignments(settings, device, &stage, &add_file, &stop_requests, &options, &needs_shutdown);
  if (needs_shutdown) shutdown(settings, &device);
  return exit_code;
}
