// The frame of one class that both sieve paths share. Before the candidates: the kernel
// arguments and the cleared result buffer; after them: the read-back and its hook, the
// class's time and statistics, the progress line, the factor report and the pending
// error. Between the two a candidate source sieves and tests the candidates.
#pragma once

#include <cstdint>

#include "config/run_settings.h"
#include "core/cuda.h"
#include "core/device_context.h"
#include "kernels/tf_kernels.h"
#include "output/class_stats.h"
#include "pipeline/stage.h"

// What a class pipeline tells about the class it ran.
struct class_result {
  cudaError_t error = cudaSuccess;  // or the error that ended the class
  int found = 0;                    // the factor count the GPU reported (may exceed the ten slots)
  class_stats stats;
};

// One class as the driver hands it to a pipeline.
struct class_job {
  int kernel = 0;
  int class_number = 0;
  uint64_t k_first = 0;  // the class's first k
  uint64_t k_max = 0;
};

// What a candidate source reports about the candidates of a class it tested.
struct candidate_tally {
  cudaError_t error = cudaSuccess;  // the error that ended the class early; pending errors are the frame's
  sieve_path sieve = sieve_path::cpu;
  int work_units = 0;           // as in class_stats
  int candidates_per_unit = 0;  // as in class_stats
  int sieve_primes = 0;         // as in class_stats
  bool wait_measured = false;   // as in class_stats
  uint64_t wait_us = 0;         // the time the host waited for the device, when wait_measured
};

// Where the candidates of a class come from: a sieve path with its launches.
struct candidate_source {
  // Sieves and tests every candidate of `job`. The launches take `args` (the frame has
  // filled everything but k_origin) and add their factors to the cleared result buffer.
  candidate_tally (*test_candidates)(const run_settings& settings, const device_context& device,
                                     const stage_record& stage, const class_job& job, tf_kernel_args& args);
  // Runs between the progress line and the factor report; nullptr for none.
  void (*after_progress_line)(const run_settings& settings, stage_record& stage, const class_stats& stats);
};

// Runs class `job` of the stage with the candidates of `source`: prints the progress
// line and the factors; the result's error is the source's, or else the error the
// runtime left pending during the class.
class_result run_class_frame(const run_settings& settings, const device_context& device, stage_record& stage,
                             const class_job& job, const candidate_source& source);
