// Widening of the kernels' wide integers to the int192 layout.
#include "core/wideint.h"

// Repacks 24-bit limbs into 32-bit words by shifts; the additions carry nothing over as long as
// each limb stays below 2^24.
int192 int192_from_int72(int72 a) {
  int192 w{};
  w.d0 = a.d0 + (a.d1 << 24);
  w.d1 = (a.d1 >> 8) + (a.d2 << 16);
  w.d2 = a.d2 >> 16;
  return w;
}

int192 int192_from_int96(int96 a) {
  int192 w{};
  w.d0 = a.d0;
  w.d1 = a.d1;
  w.d2 = a.d2;
  return w;
}

int192 int192_from_int144(int144 a) {
  int192 w{};
  w.d0 = a.d0 + (a.d1 << 24);
  w.d1 = (a.d1 >> 8) + (a.d2 << 16);
  w.d2 = (a.d2 >> 16) + (a.d3 << 8);
  // Four limbs of 24 bits fill three words exactly, so the pattern starts again at bit 96.
  w.d3 = a.d4 + (a.d5 << 24);
  w.d4 = a.d5 >> 8;
  return w;
}
