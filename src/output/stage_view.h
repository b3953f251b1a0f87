// What the reports say about the stage they belong to: plain values (and texts owned by
// the caller), so that output needs no knowledge of the driver's stage record.
#pragma once

// Capacity of a stage's factor list: holds everything a checkpoint line can carry.
constexpr int FACTOR_LIST_SIZE = 600;

struct stage_view {
  unsigned int exponent = 0;
  int bit_min = 0;
  int bit_max = 0;  // the stage's upper bit level (bit_max_current)
  const char* kernel_name = "";
  const char* assignment_id = "";  // empty without one
  const char* factor_list = "";    // quoted decimals separated by commas
  int classes_done = 0;
  double credit_ghzdays = 0.0;
};
