// The wide integers that pass between host and kernels: 32-bit words, least
// significant limb first, 24 (int72, int144) or 32 (int96, int192) value bits per limb.
#pragma once

struct int72 {
  unsigned int d0, d1, d2;
};
struct int96 {
  unsigned int d0, d1, d2;
};
struct int144 {
  unsigned int d0, d1, d2, d3, d4, d5;
};
struct int192 {
  unsigned int d0, d1, d2, d3, d4, d5;
};

// Widening to the int192 layout (used by the decimal conversion).
int192 int192_from_int72(int72 a);
int192 int192_from_int96(int96 a);
int192 int192_from_int144(int144 a);
