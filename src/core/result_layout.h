// The result buffer h_RES/d_RES that the kernels write and the host reads back.
#pragma once

// Result buffer: word 0 the factor count, then RESULT_SLOTS factors of three words; the
// buffer's 32 words (one unused) are part of the kernels' interface.
constexpr int RESULT_WORDS = 32;
constexpr int RESULT_BYTES = RESULT_WORDS * 4;
constexpr int RESULT_SLOTS = 10;
static_assert(1 + 3 * RESULT_SLOTS <= RESULT_WORDS, "the count and every slot fit the buffer");
// The atomic factor counter wraps to 0 once it has reached this value.
constexpr unsigned int RESULT_COUNT_LIMIT = 10000;
