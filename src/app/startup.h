// Start-up and shutdown of the program: log, banner, CUDA checks, device report,
// launch size, random self-test offset, streams and buffers.
#pragma once

#include "core/mystuff.h"

// Opens the log for appending (no log when the name is empty or the open fails).
void open_log(mystuff_t* mystuff);
// Banner and, at verbosity >= 1, the build options.
void print_banner(mystuff_t* mystuff);
// Version report and checks of runtime and driver against the toolkit; 0 or 1 (fatal).
int check_cuda_versions(mystuff_t* mystuff);
// The checks alone, on versions in the runtime's encoding (driver 0: no driver at all);
// prints the ERROR lines and returns 0 or 1.
int cuda_versions_verdict(mystuff_t* mystuff, int toolkit, int runtime, int driver);
// Selects the device, prints its report, checks it and sets the blocking-sync flag;
// computes threads_per_grid. 0 or 1 (fatal).
int select_device(mystuff_t* mystuff, int device);
// Candidates per launch: multiprocessors * 256, doubled while the double stays within the limit.
int threads_per_grid_for(int multiprocessors, int threads_per_grid_max);
// Seeds the generator with the time and draws random_selftest_offset.
void draw_random_selftest_offset(mystuff_t* mystuff);
// Streams, host and device candidate tables and the result buffers; 0 or 1 (fatal).
int allocate_buffers(mystuff_t* mystuff);
// Prints "  cudaGetLastError() returned %d: %s\n" when an error is pending.
void print_cuda_error_line(mystuff_t* mystuff);
// Releases streams, buffers, sieve tables and closes the log.
void shutdown(mystuff_t* mystuff);
// Closes the log if it is open.
void close_log(mystuff_t* mystuff);
