// Which arithmetic computes the residues of the candidate-test kernels on the host
// device: the GPU arithmetic in SIMD lanes (the code the GPU runs, compiled for the CPU)
// or one of the host's residue engines: the one for AVX-512 IFMA (mont52_residue.h), or,
// on CPUs with AVX2 or AVX-512 but no IFMA, the one with 32-bit multiplies
// (mont30_residue.h). The kernels' frame is the same either
// way: candidates from the table or the GPU sieve's list, the test against 1 and the
// recording of factors; only the residue computation changes. Until a choice is made the
// GPU arithmetic runs, so that tests of the kernels exercise the GPU's code; the program
// applies the HostArithmetic setting at startup. ZORFEL_HOST_ARITHMETIC=gpu|engine|engine32
// in the environment overrides the setting (for tests; engine32 is the engine with 32-bit
// multiplies even where the CPU has IFMA). The GPU has nothing to choose.
#pragma once

#include "core/device.h"

enum class host_arithmetic { gpu, engine, engine32 };

#if defined(ZORFEL_CUDA_BUILD)
inline bool select_host_arithmetic(const char*) { return true; }
inline void set_host_arithmetic(host_arithmetic) {}
inline host_arithmetic host_arithmetic_in_use() { return host_arithmetic::gpu; }
inline const char* host_arithmetic_description(host_arithmetic) { return nullptr; }
inline host_arithmetic host_arithmetic_of_auto() { return host_arithmetic::gpu; }
#else
// Applies the HostArithmetic setting `setting` ("auto": the IFMA engine where the CPU has
// it, else the engine with 32-bit multiplies where the CPU has AVX2, else the GPU
// arithmetic; "gpu": the GPU arithmetic), unless the environment names one. Returns false for any
// other text, which is taken as "auto".
[[nodiscard]] bool select_host_arithmetic(const char* setting);
// Switches to `choice` for the launches queued after it (tests, benchmarks); an engine
// falls back to the GPU arithmetic on a CPU without it.
void set_host_arithmetic(host_arithmetic choice);
// What the next launches run. The engine runs through the kernels' lane entries: with
// the runtime's lanes switched off, the GPU arithmetic runs.
host_arithmetic host_arithmetic_in_use();
// What "auto" (with the environment's override) picks here, without applying it.
host_arithmetic host_arithmetic_of_auto();
// The text of the device report and of --version for `choice`.
const char* host_arithmetic_description(host_arithmetic choice);
#endif
