// The shadow of a block's share: per shared array, one record per byte stamped with
// the interval it belongs to, so a new interval needs no clearing.
#include "hostcuda/shared_shadow.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hostcuda/check_modes.h"
#include "hostcuda/device_host.h"

namespace hostcuda {

thread_local bool shadow_on = false;

namespace {

// Thread numbers are stored in 16 bits, so they stay distinct from this mark only in blocks of at
// most 65535 threads.
constexpr uint16_t nobody = 0xffff;

struct byte_shadow {
  uint32_t interval;
  uint16_t writer;        // last writer in the interval, or nobody
  uint16_t reader;        // first reader, or nobody
  // Two readers are enough: whichever thread writes next, at least one of two different readers is
  // not the writer.
  uint16_t other_reader;  // a reader other than the first, or nobody
};

struct shadowed_array {
  unsigned char* base;
  size_t bytes;
  uint64_t block_seen;  // the block in which it was last poisoned
  bool dynamic;
  unsigned number;  // static arrays in the order first seen
  std::vector<byte_shadow> bytes_shadow;
};

struct shadow_state {
  std::vector<shadowed_array> arrays;  // [0] is the dynamic share
  uint32_t interval = 1;
  uint64_t block = 0;
  const char* kernel = "";
};
// Per worker, like the static shared arrays it describes; their entries and numbers carry over
// from block to block.
thread_local shadow_state state;

// Linear index with x fastest: in a 4 x 2 x 1 block, thread (1, 1, 0) is 1 + 4 * 1 = 5.
unsigned running_thread() { return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z); }

shadowed_array* array_of(const unsigned char* p) {
  for (shadowed_array& a : state.arrays)
    if (p >= a.base && p < a.base + a.bytes) return &a;
  return nullptr;
}

[[noreturn]] void report(const shadowed_array& a, size_t offset, unsigned first, const char* first_did, unsigned second,
                         const char* second_did) {
  char where[64];
  if (a.dynamic)
    snprintf(where, sizeof where, "the dynamic share");
  else
    snprintf(where, sizeof where, "static shared array %u (%zu bytes)", a.number, a.bytes);
  char what[320];
  snprintf(what, sizeof what,
           "shared-memory race at byte %zu of %s in block (%u, %u, %u): thread %u %s it and thread %u %s it "
           "between the same two barriers",
           offset, where, blockIdx.x, blockIdx.y, blockIdx.z, first, first_did, second, second_did);
  check_failed(state.kernel, what);
}

// Resets a stale record on first touch. If a byte was written in interval 7 and the interval is
// now 8, the stamps differ and the old writer is forgotten.
inline byte_shadow& current(shadowed_array& a, size_t offset) {
  byte_shadow& s = a.bytes_shadow[offset];
  if (s.interval != state.interval) s = {state.interval, nobody, nobody, nobody};
  return s;
}

}  // namespace

// Must run before shadow_note_array in a block: it reserves entry 0 for the dynamic share, so
// static arrays count from 1. The kernel text is kept by pointer and has to outlive the block.
void shadow_begin_block(const char* kernel, unsigned char* dynamic_share, size_t bytes) {
  state.kernel = kernel;
  state.block++;
  state.interval++;
  if (state.arrays.empty()) state.arrays.push_back({nullptr, 0, 0, true, 0, {}});
  shadowed_array& d = state.arrays[0];
  d.base = dynamic_share;
  d.bytes = bytes;
  // Only grows; records left from earlier blocks carry older stamps and so count as empty.
  if (d.bytes_shadow.size() < bytes) d.bytes_shadow.resize(bytes, byte_shadow{0, nobody, nobody, nobody});
  memset(dynamic_share, share_poison_byte, bytes);
  shadow_on = true;
}

// The interval is shared by the whole block, so this belongs once at each completed barrier; a
// step per thread would split an interval and hide races.
void shadow_next_interval() { state.interval++; }

void shadow_end_block() {
  shadow_on = false;
  state.interval++;
}

void shadow_note_array(void* base, size_t bytes) {
  auto* p = static_cast<unsigned char*>(base);
  shadowed_array* a = array_of(p);
  if (a == nullptr) {
    state.arrays.push_back({p, bytes, 0, false, static_cast<unsigned>(state.arrays.size()), {}});
    a = &state.arrays.back();
    a->bytes_shadow.assign(bytes, byte_shadow{0, nobody, nobody, nobody});
  }
  // Poisons once per block, at the first thread's call; repeating it for later threads would wipe
  // what earlier ones had stored.
  if (a->block_seen != state.block) {
    a->block_seen = state.block;
    memset(a->base, share_poison_byte, a->bytes);
  }
}

void shadow_read(const void* p, size_t bytes) {
  const auto* b = static_cast<const unsigned char*>(p);
  shadowed_array* a = array_of(b);
  if (a == nullptr) return;
  const auto me = static_cast<uint16_t>(running_thread());
  const size_t first = static_cast<size_t>(b - a->base);
  // Bytes past the array's end are left out, as the shadow has no records for them.
  for (size_t o = first; o < first + bytes && o < a->bytes; o++) {
    byte_shadow& s = current(*a, o);
    if (s.writer != nobody && s.writer != me) report(*a, o, s.writer, "wrote", me, "read");
    if (s.reader == nobody)
      s.reader = me;
    else if (s.reader != me)
      s.other_reader = me;
  }
}

void shadow_write(const void* p, size_t bytes) {
  const auto* b = static_cast<const unsigned char*>(p);
  shadowed_array* a = array_of(b);
  if (a == nullptr) return;
  const auto me = static_cast<uint16_t>(running_thread());
  const size_t first = static_cast<size_t>(b - a->base);
  for (size_t o = first; o < first + bytes && o < a->bytes; o++) {
    byte_shadow& s = current(*a, o);
    if (s.writer != nobody && s.writer != me) report(*a, o, s.writer, "wrote", me, "wrote");
    // A thread may write what it alone has read. If threads 2 and 5 read a byte and 2 writes it,
    // reader is 2 and passes, but other_reader is 5 and is reported.
    if (s.reader != nobody && s.reader != me) report(*a, o, s.reader, "read", me, "wrote");
    if (s.other_reader != nobody && s.other_reader != me) report(*a, o, s.other_reader, "read", me, "wrote");
    s.writer = me;
  }
}

}  // namespace hostcuda
