// The run's records as start-up leaves them on the host device, for tests that run the
// real driver in-process: default settings (GPU sieve on), small candidate tables, the
// device selected, buffers allocated, both sieves set up. One per test program.
#pragma once

#include <gtest/gtest.h>

#include "app/startup.h"
#include "config/run_settings.h"
#include "config/settings.h"
#include "core/device_context.h"
#include "gpusieve/gpusieve.h"
#include "pipeline/stage.h"
#include "sieve/cpu_sieve.h"

// The three records main() keeps for the run.
struct started_run {
  run_settings settings;
  device_context device;
  stage_record stage;
};

inline started_run* started_device() {
  static started_run m;
  static bool ready = false;
  if (!ready) {
    m.settings.verbosity = 0;
    testing::internal::CaptureStdout();
    read_settings_from(&m.settings, "/nonexistent/zorfel.ini");
    m.settings.threads_per_grid_max = 131072;
    m.stage.sieve_primes = m.settings.sieve_primes;
    EXPECT_EQ(select_device(m.settings, &m.device, 0), 0);
    EXPECT_EQ(allocate_buffers(m.settings, &m.device), 0);
    EXPECT_TRUE(cpu_sieve_setup());
    EXPECT_EQ(gpu_sieve_setup(m.settings, m.device), gpu_sieve_setup_result::ok);
    testing::internal::GetCapturedStdout();
    m.stage.sieve_primes_ceiling = m.settings.sieve_primes_max;
    ready = true;
  }
  return &m;
}
