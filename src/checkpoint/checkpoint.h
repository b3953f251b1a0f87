// Checkpoint files "M<exponent>.ckp": one checksummed line with the last finished class,
// the factors found so far and the time spent, so that an interrupted run resumes where it
// stopped. Assignment clients read the line to show progress: its form is an interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/sieve_geometry.h"
#include "output/stage_view.h"

// Bytes of a checkpoint file that the load looks at: more than the longest line the save
// writes (header, class, count, a full factor list and the checksum).
constexpr int CHECKPOINT_READ_LIMIT = FACTOR_LIST_SIZE + 128;

// CRC-32, polynomial 0x04C11DB7, most significant bit first, initial value 0, no
// reflection and no final inversion ("123456789" gives 0x89A1897F).
uint32_t checkpoint_crc(const char* text, size_t length);

// The last-class value of a stage whose classes are all done and whose result records are
// written: only the rewrite of the assignment file is left, so a start that finds it tests
// nothing and writes no record. One past the last class, so a client's progress reads 100 %.
constexpr int CHECKPOINT_STAGE_RECORDED = CLASS_MODULUS;

// Where a stage stands, as a checkpoint line holds it.
struct checkpoint_position {
  int last_class = -1;      // last finished class 0..4619, or CHECKPOINT_STAGE_RECORDED
  int factor_count = 0;     // factors found so far in the stage
  uint64_t elapsed_ms = 0;  // time spent on the stage, over all runs
};

// Writes the checkpoint of `exponent` for the run bit_min..bit_max,
// "M%u %d %d %d %s: %d %d %s %llu %08X": the header, last class, factor count, factor list
// (empty is stored as "0"), elapsed milliseconds and the checksum of everything before it.
// The file is replaced as a whole and flushed to disk before this returns true; on failure
// a warning is printed, the old file is left as it was and false is returned.
bool save_checkpoint(unsigned int exponent, int bit_min, int bit_max, const checkpoint_position& position,
                     const char* factor_list);

// Reads the checkpoint of `exponent` (a regular file only), in the form above or the older
// one without the elapsed time (which loads as 0). True when it is valid for exactly this
// bit range and every entry of its factor list is a true factor of M(exponent); then the
// position and the list (FACTOR_LIST_SIZE bytes) are stored. Else false, with *position
// reset to its start values and the list untouched.
bool load_checkpoint(unsigned int exponent, int bit_min, int bit_max, checkpoint_position* position, char* factor_list);

// Deletes the checkpoint of `exponent`; a missing file is not an error.
void remove_checkpoint(unsigned int exponent);

// Name of the checkpoint file of `exponent` into `out` (at least 32 characters).
void checkpoint_file_name(unsigned int exponent, char* out);
