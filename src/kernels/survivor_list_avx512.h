// The survivor listing in AVX-512 with VBMI2 (survivor_list_avx512_lanes.cpp): the 64
// bits of two sieve words compressed to their byte positions in one instruction, widened
// to 16-bit entries; and the block's survivor count. Host build only.
#pragma once

// True when this build has the form and the CPU runs it (AVX-512 F, BW and VBMI2);
// defined with the plain code of survivor_list_lanes.cpp.
bool survivor_list_avx512_available();
// True when the unit was compiled with the AVX-512 body (x86-64 host builds).
bool survivor_list_avx512_compiled();
// list_set_bits_host() (kernel_lanes.h) with the same contract. Precondition:
// survivor_list_avx512_available(), 32 * count <= 65536.
unsigned int survivor_list_avx512(const unsigned int* words, unsigned int count, unsigned short* list,
                                  unsigned int room);
// count_set_bits_host() (kernel_lanes.h) with the same contract, under the same
// precondition.
unsigned int survivor_count_avx512(const unsigned int* words, unsigned int count);
