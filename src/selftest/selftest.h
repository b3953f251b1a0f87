// The built-in self-test: runs tf() on known factors with every kernel that covers them.
#pragma once

#include "core/mystuff.h"

// Self-test types.
constexpr int SELFTEST_FULL = 0;    // every case of the table, with statistics per kernel
constexpr int SELFTEST_SIMPLE = 1;  // the nine short cases run before normal work

// Runs the self-test of the given type. The caller sets mystuff->mode first (2 for the
// full, 1 for the simple self-test). Overwrites exponent and the bit levels of the record.
// Returns 0 when every test passed, 1 when any failed, TF_ERROR as soon as tf() returns it.
int run_selftest(mystuff_t* mystuff, int type);
