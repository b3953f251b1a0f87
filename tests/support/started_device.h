// The run-state record as start-up leaves it on the host device, for tests that run the
// real driver in-process: default settings (GPU sieve on), small candidate tables, the
// device selected, buffers allocated, both sieves set up. One per test program.
#pragma once

#include <gtest/gtest.h>

#include "app/startup.h"
#include "config/settings.h"
#include "core/mystuff.h"
#include "gpusieve/gpusieve.h"
#include "sieve/cpu_sieve.h"

inline mystuff_t* started_device() {
  static mystuff_t m;
  static bool ready = false;
  if (!ready) {
    mystuff_init(&m);
    m.verbosity = 0;
    testing::internal::CaptureStdout();
    read_settings_from(&m, "/nonexistent/zorfel.ini");
    m.threads_per_grid_max = 131072;
    EXPECT_EQ(select_device(&m, 0), 0);
    EXPECT_EQ(allocate_buffers(&m), 0);
    EXPECT_TRUE(cpu_sieve_setup());
    EXPECT_EQ(gpu_sieve_setup(&m), gpu_sieve_setup_result::ok);
    testing::internal::GetCapturedStdout();
    m.sieve_primes_ceiling = m.sieve_primes_max;
    ready = true;
  }
  return &m;
}
