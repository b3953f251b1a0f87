// Start-up and shutdown of the program: log, banner, CUDA checks, device report,
// launch size, random self-test offset, streams and buffers.
#pragma once

#include "config/run_settings.h"
#include "core/device_context.h"
#include "pipeline/stage.h"

// Opens the log for appending and hands it to the console-and-log printer (no log when
// the name is empty or the open fails).
void open_log(const run_settings& settings);
// Banner and, at verbosity >= 1, the build options.
void print_banner(const run_settings& settings);
// Version report and checks of runtime and driver against the toolkit; 0 or 1 (fatal).
int check_cuda_versions(const run_settings& settings);
// The checks alone, on versions in the runtime's encoding (driver 0: no driver at all);
// prints the ERROR lines and returns 0 or 1.
int cuda_versions_verdict(int toolkit, int runtime, int driver);
// Selects device number `device_number`, prints its report, checks it and sets the
// blocking-sync flag; fills the device facts of `device` and its threads_per_grid. 0 or
// 1 (fatal).
int select_device(const run_settings& settings, device_context* device, int device_number);
// Candidates per launch: multiprocessors * 256, doubled while the double stays within the limit.
int threads_per_grid_for(int multiprocessors, int threads_per_grid_max);
// Seeds the generator with the time and draws the stage's random_selftest_offset.
void draw_random_selftest_offset(const run_settings& settings, stage_record* stage);
// Streams, host and device candidate tables and the result buffers; 0 or 1 (fatal).
int allocate_buffers(const run_settings& settings, device_context* device);
// Prints "  cudaGetLastError() returned %d: %s\n" when an error is pending.
void print_cuda_error_line();
// Releases streams, buffers, sieve tables and closes the log.
void shutdown(const run_settings& settings, device_context* device);
// Closes the log if it is open.
void close_log();
