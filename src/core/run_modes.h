// The run modes of run_settings::mode: normal work and the two self-tests.
#pragma once

constexpr int MODE_NORMAL = 0;
constexpr int MODE_SELFTEST_SHORT = 1;  // the simple self-test before normal work: quiet, no files
constexpr int MODE_SELFTEST_FULL = 2;   // -st and -st2: no files
