// The checksum that closes every checkpoint line.
#include "checkpoint/checkpoint.h"

uint32_t checkpoint_crc(const char* text, size_t length) {
  constexpr uint32_t POLYNOMIAL = 0x04C11DB7u;
  uint32_t crc = 0;
  for (size_t i = 0; i < length; i++) {
    unsigned int byte = static_cast<unsigned char>(text[i]);
    for (int bit = 7; bit >= 0; bit--) {
      unsigned int data_bit = (byte >> bit) & 1u;
      unsigned int out_bit = crc >> 31;
      crc <<= 1;
      // Comparing the outgoing bit with the data bit feeds the message in at the top, so no zero
      // bits need appending.
      if (out_bit != data_bit) crc ^= POLYNOMIAL;
    }
  }
  return crc;
}
