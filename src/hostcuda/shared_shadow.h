// The shared-memory race check of the strict mode. Every byte of a block's share
// (the dynamic share, and each static shared array once a view of it is made) has a
// shadow for the current barrier interval: the thread that last wrote it and the
// threads that read it. A byte written by one thread and read or written by another
// in the same interval ends the program with the kernel, the array, the offset and
// both threads. Kernels reach their shared arrays through shared_view (the accessor
// of core/shared_view.h), which calls in here only while a strict block runs;
// atomics go around the view and are not checked.
#pragma once

#include <cstddef>

namespace hostcuda {

// True while the worker runs a block in the strict mode.
extern thread_local bool shadow_on;

// A strict block starts: the dynamic share (bytes of it) is shadowed, and filled with
// the poison byte; the static arrays follow as views of them are made.
void shadow_begin_block(const char* kernel, unsigned char* dynamic_share, size_t bytes);
// All threads have reached a barrier: a new interval begins.
void shadow_next_interval();
void shadow_end_block();

// A static shared array seen by a view: shadowed from now on, and poisoned at its
// first sight in a block.
void shadow_note_array(void* base, size_t bytes);
// Accesses of the running thread.
void shadow_read(const void* p, size_t bytes);
void shadow_write(const void* p, size_t bytes);

}  // namespace hostcuda
