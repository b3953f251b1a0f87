// The result buffer h_RES/d_RES that the kernels write and the host reads back.
#pragma once

// Result buffer: word 0 the factor count, then RESULT_SLOTS factors of three words.
constexpr int RESULT_WORDS = 32;
constexpr int RESULT_BYTES = RESULT_WORDS * 4;
constexpr int RESULT_SLOTS = 10;
// The atomic factor counter wraps to 0 once it has reached this value.
constexpr unsigned int RESULT_COUNT_LIMIT = 10000;
