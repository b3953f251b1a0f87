// Checkpoint files "M<exponent>.ckp": one checksummed line with the last finished class
// and the factors found so far, so that an interrupted run resumes where it stopped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mystuff.h"

// Bytes of a checkpoint file that the load looks at: more than the longest line the save
// writes (header, class, count, a full factor list and the checksum).
constexpr int CHECKPOINT_READ_LIMIT = FACTOR_LIST_SIZE + 128;

// CRC-32, polynomial 0x04C11DB7, most significant bit first, initial value 0, no
// reflection and no final inversion ("123456789" gives 0x89A1897F).
uint32_t checkpoint_crc(const char* text, size_t length);

// Writes the checkpoint of `exponent` for the run bit_min..bit_max: last finished class,
// factor count and factor list (empty is stored as "0"). The file is replaced as a whole;
// on failure a warning is printed and the old file is left as it was.
void save_checkpoint(unsigned int exponent, int bit_min, int bit_max, int last_class, int factor_count,
                     const char* factor_list);

// Reads the checkpoint of `exponent` (a regular file only). Returns 1 when it is valid
// for exactly this bit range and every entry of its factor list is a true factor of
// M(exponent), then stores the class, the count and the list (FACTOR_LIST_SIZE bytes) in the
// outputs; else returns 0 with *last_class = -1, *factor_count = 0 and the list untouched.
int load_checkpoint(unsigned int exponent, int bit_min, int bit_max, int* last_class, int* factor_count,
                    char* factor_list);

// Deletes the checkpoint of `exponent`; a missing file is not an error.
void remove_checkpoint(unsigned int exponent);

// Name of the checkpoint file of `exponent` into `out` (at least 32 characters).
void checkpoint_file_name(unsigned int exponent, char* out);
