// Arithmetic under the driver: the k bound of a bit level, the filter of the
// residue classes of k, the stage range of each candidate-test kernel, and the
// credit of a range of bit levels. Pure functions.
#pragma once

#include <cstdint>

#include "core/sieve_geometry.h"

// The largest k with 2 * k * p + 1 < 2^bit_level, or 1 when that is 0, when it
// would not fit 64 bits, or when bit_level > 96.
uint64_t k_for_bit_level(unsigned int p, int bit_level);

// 1 when class n (0..4619) of k_origin can hold a factor of M(p): q = 2kp + 1 with
// k = k_origin + n is +-1 mod 8 and not divisible by 3, 5, 7 or 11; else 0.
// Pre: k_origin is a multiple of CLASS_MODULUS.
int class_passes_filter(unsigned int p, uint64_t k_origin, int n);

// Whether the GPU sieve can take M(exponent): it is on (SieveOnGPU=1) and the exponent is
// at least the smallest one its set-up allows.
bool gpu_sieve_usable(int sieve_on_gpu, unsigned int gpu_sieve_min_exponent, unsigned int exponent);

// 1 when the kernel with this id can test a stage from 2^bit_min to 2^bit_max (a
// GPU-sieve kernel only when `gpu_sieve_on`, gpu_sieve_usable() for the stage's
// exponent); 0 for any other id.
int kernel_covers(int kernel_id, int bit_min, int bit_max, bool gpu_sieve_on);

// Credit in GHz-days of trial factoring M(p) from 2^bit_min to 2^bit_max (0 when
// bit_max <= bit_min).
double ghzdays_for_range(unsigned int p, int bit_min, int bit_max);
