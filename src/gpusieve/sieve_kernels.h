// The three GPU sieve kernels. Launched by the host functions of gpusieve.h with
// grids of R + 1 blocks (CalcModularInverses, CalcBitToClear) or one block per
// 65536-bit segment (SegSieve), always THREADS_PER_BLOCK threads per block.
#pragma once

#include "core/device.h"
#include "core/wideint.h"

// Word 1 of every prime pair: the inverse of (9240 * exponent) mod r, modulo r.
__global__ void GS_KERNEL_BOUNDS CalcModularInverses(unsigned int exponent, int* rowinfo);
// Start position (first bit to clear) of every sieving prime for bit 0 = k_origin,
// stored in the head, the free low bits of one-word entries or word 0 of three-word
// entries of pinfo.
__global__ void GS_KERNEL_BOUNDS CalcBitToClear(unsigned int exponent, int96 k_origin, int* rowinfo,
                                                unsigned char* pinfo);
// Block b sieves bits 65536 * b ... 65536 * b + 65535 in shared memory and writes them
// to sieve_bits (bit order of sieve_bits.h).
__global__ void GS_KERNEL_BOUNDS SegSieve(unsigned char* sieve_bits, unsigned char* pinfo, unsigned int rows);
