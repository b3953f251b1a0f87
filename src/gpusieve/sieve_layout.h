// Layout of the GPU sieve's prime tables: the row groups of the prime-info table
// (pinfo), the row-info table (rowinfo) and the head. Shared by the host code that
// builds the tables and the kernels that read them.
#pragma once

#include "core/launch_geometry.h"

// Prime-list indices: 0..4 divide the class modulus and are never sieved, 5..53 live
// in the head, 54 and up are laid out in rows of GS_ROW_ENTRIES entries.
constexpr int GS_FIRST_SIEVED_INDEX = 5;
constexpr int GS_FIRST_ROW_INDEX = 54;
constexpr int GS_ROW_ENTRIES = 256;
static_assert(GS_ROW_ENTRIES == THREADS_PER_BLOCK,
              "CalcModularInverses and CalcBitToClear give each thread of a block one entry of a row");

// Bytes of the head at the start of pinfo, written by CalcBitToClear.
constexpr unsigned int GS_HEAD_BYTES = 1024;

// Row groups: first row of groups 2..5 and the row counts where groups 3..5 start.
constexpr unsigned int GS_GROUP1_ROWS = 25;
constexpr unsigned int GS_GROUP2_ROW = GS_GROUP1_ROWS;  // the one row of group 2
constexpr unsigned int GS_GROUP3_FIRST_ROW = GS_GROUP2_ROW + 1;
constexpr unsigned int GS_GROUP4_FIRST_ROW = 48;
constexpr unsigned int GS_GROUP5_FIRST_ROW = 317;

// Bytes of a group-1 row (p << 16, inverse), of a three-word row (start, inverse, p)
// and of a compressed one-word row.
constexpr unsigned int GS_ROW1_BYTES = GS_ROW_ENTRIES * 2 * 4;
constexpr unsigned int GS_ROW3_BYTES = GS_ROW_ENTRIES * 3 * 4;
constexpr unsigned int GS_ROWC_BYTES = GS_ROW_ENTRIES * 4;

// Shift of the compressed fields (delta << 7 | half gap) in groups 3, 4 and 5; the bits
// below it hold the start position.
constexpr unsigned int GS_GROUP3_SHIFT = 18;
constexpr unsigned int GS_GROUP4_SHIFT = 20;
constexpr unsigned int GS_GROUP5_SHIFT = 24;
// Compressed rows come in runs of this many rows sharing one reference row.
constexpr unsigned int GS_GROUP3_RUN = 3;
constexpr unsigned int GS_GROUP45_RUN = 4;

// The bits above the start position: the prime of a group-1 entry (p << 16), the
// compressed fields of groups 3, 4 and 5.
constexpr unsigned int GS_GROUP1_MASK = ~0u << 16;
constexpr unsigned int GS_GROUP3_MASK = ~0u << GS_GROUP3_SHIFT;
constexpr unsigned int GS_GROUP4_MASK = ~0u << GS_GROUP4_SHIFT;
constexpr unsigned int GS_GROUP5_MASK = ~0u << GS_GROUP5_SHIFT;

// rowinfo: four row arrays of GS_ROWINFO_ROWS words, then the prime pairs.
constexpr unsigned int GS_ROWINFO_ROWS = 4224;
constexpr unsigned int GS_ROW_OFFSET_WORD = 0;
constexpr unsigned int GS_ROW_FIRST_PRIME_WORD = GS_ROW_OFFSET_WORD + GS_ROWINFO_ROWS;
constexpr unsigned int GS_ROW_STRIDE_WORD = GS_ROW_FIRST_PRIME_WORD + GS_ROWINFO_ROWS;
constexpr unsigned int GS_ROW_MASK_WORD = GS_ROW_STRIDE_WORD + GS_ROWINFO_ROWS;
constexpr unsigned int GS_PRIME_PAIRS_WORD = GS_ROW_MASK_WORD + GS_ROWINFO_ROWS;

// Head (the first GS_HEAD_WORDS words of pinfo): for a prime-list index i of the head,
// word 2i holds the prime in bits 0..15 and its start position in bits 16..31, word
// 2i+1 the ceiling inverse of the prime.
constexpr unsigned int GS_HEAD_WORDS = GS_HEAD_BYTES / 4;
static_assert(2 * GS_FIRST_ROW_INDEX <= GS_HEAD_WORDS, "the head holds two words per head prime");

// Bits of one SegSieve segment (one block, 8192 bytes of shared memory).
constexpr unsigned int GS_SEGMENT_BITS = 65536;
constexpr unsigned int GS_SEGMENT_WORDS = GS_SEGMENT_BITS / 32;
