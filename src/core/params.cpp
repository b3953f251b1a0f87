// Name texts of the kernel ids.
#include "core/params.h"

// Looks the id up in a static table indexed by the id itself, so the rows must stay in the order
// of enum kernel_id.
const char* kernel_name_text(int id) {
  static const char* const names[KERNEL_ID_MAX + 1] = {
      "UNKNOWN kernel",     "71bit_mul24",        "75bit_mul32",        "95bit_mul32",
      "barrett76_mul32",    "barrett77_mul32",    "barrett79_mul32",    "barrett87_mul32",
      "barrett88_mul32",    "barrett92_mul32",    "75bit_mul32_gs",     "95bit_mul32_gs",
      "barrett76_mul32_gs", "barrett77_mul32_gs", "barrett79_mul32_gs", "barrett87_mul32_gs",
      "barrett88_mul32_gs", "barrett92_mul32_gs",
  };
  // KERNEL_AUTO (0), negative ids and ids above 17 share entry 0.
  if (id < 1 || id > KERNEL_ID_MAX) return names[0];
  return names[id];
}
