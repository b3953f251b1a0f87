// Kernels and host helpers shared by the host runtime tests: gates that hold a
// kernel until the test opens them, and small kernels that leave traces.
#pragma once

#include "core/cuda.h"

// A flag the host opens; kernels waiting at it spin (politely) until it opens or
// ten seconds pass, in which case they set *timed_out.
struct test_gate {
  int open;
  int timed_out;
};

void gate_open(test_gate* gate);

// Launches on stream a one-thread kernel that waits at gate, then sets *done to 1.
void launch_wait_at_gate(cudaStream_t stream, test_gate* gate, int* done);

// Launches a one-thread kernel that stores *source + 1 into *target.
void launch_copy_plus_one(cudaStream_t stream, const int* source, int* target);

// Launches a one-thread kernel that sets *mine to 1 and waits (up to ten seconds)
// for *other to become 1; *saw_other is 1 if it did.
void launch_rendezvous(cudaStream_t stream, int* mine, const int* other, int* saw_other);

// Launches a one-thread kernel that stores value * 3 + *x into *x.
void launch_mix_in(cudaStream_t stream, int* x, int value);

// Launches blocks x threads threads; each adds 1 to hits[its block] and to *finished,
// and adds 1 to *early if it found *finished below `before` when it started.
void launch_count_after(cudaStream_t stream, unsigned blocks, unsigned threads, unsigned* hits, unsigned* finished,
                        unsigned before, unsigned* early);

// Polls cudaStreamQuery until it reports success or ten seconds pass.
bool wait_until_stream_idle(cudaStream_t stream);
