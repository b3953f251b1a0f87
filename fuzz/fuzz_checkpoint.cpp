// Fuzz target of the checkpoint loader: the input becomes a checkpoint file. The
// exponent and bit range asked for are taken from the input's own header when it
// has one, so that the search gets past the header check; one flag byte lets the
// target append the correct checksum, so that the fields behind it are explored
// too. Checks: a rejected file leaves the outputs at "nothing" and the list
// untouched; an accepted one has a correct checksum (computed here bit by bit),
// values in range, and saves again to exactly the bytes that were loaded.
#include <cstdio>
#include <cstring>
#include <string>

#include "checkpoint/checkpoint.h"
#include "fuzz_support.h"
#include "output/stage_view.h"

namespace {

uint32_t reference_crc(const std::string& text) {
  uint32_t crc = 0;
  for (unsigned char byte : text) {
    for (int bit = 7; bit >= 0; bit--) {
      uint32_t out = crc >> 31;
      crc <<= 1;
      if (out != ((byte >> bit) & 1u)) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_enter_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input input{data, size};
  uint8_t flags = input.byte();
  std::string content = input.rest();
  if (flags & 1) {
    char crc[16];
    snprintf(crc, sizeof(crc), " %08X", reference_crc(content));
    content += crc;
  }
  unsigned int exponent = 66362159;
  int bit_min = 70, bit_max = 71;
  sscanf(content.c_str(), "M%u %d %d", &exponent, &bit_min, &bit_max);

  char name[32];
  checkpoint_file_name(exponent, name);
  fuzz_write_file(name, reinterpret_cast<const uint8_t*>(content.data()), content.size());

  checkpoint_position position;
  position.last_class = 12345;
  position.factor_count = 12345;
  position.elapsed_ms = 12345;
  char factor_list[FACTOR_LIST_SIZE + 8];
  memset(factor_list, 0x55, sizeof(factor_list));
  const bool loaded = load_checkpoint(exponent, bit_min, bit_max, &position, factor_list);
  const int last_class = position.last_class, factor_count = position.factor_count;
  fuzz_check(static_cast<unsigned char>(factor_list[FACTOR_LIST_SIZE]) == 0x55, "factor list written beyond its size");
  if (!loaded) {
    fuzz_check(last_class == -1 && factor_count == 0 && position.elapsed_ms == 0, "a rejected file left values behind");
    for (int i = 0; i < FACTOR_LIST_SIZE; i++)
      fuzz_check(static_cast<unsigned char>(factor_list[i]) == 0x55, "a rejected file changed the factor list");
    remove(name);
    return 0;
  }

  size_t length = content.size() < CHECKPOINT_READ_LIMIT ? content.size() : CHECKPOINT_READ_LIMIT;
  std::string read = content.substr(0, length);
  fuzz_check(length > 9 && read[length - 9] == ' ', "accepted without a checksum field");
  char crc[16];
  snprintf(crc, sizeof(crc), "%08X", reference_crc(read.substr(0, length - 9)));
  fuzz_check(read.compare(length - 8, 8, crc) == 0, "accepted with a wrong checksum");
  fuzz_check(last_class >= 0 && last_class <= 4620, "class out of range");
  fuzz_check(factor_count >= 0, "negative factor count");
  size_t list_length = strnlen(factor_list, FACTOR_LIST_SIZE);
  fuzz_check(list_length < FACTOR_LIST_SIZE, "factor list not terminated");
  fuzz_check((factor_count == 0) == (list_length <= 1), "factor count and list do not agree");
  fuzz_check(strpbrk(factor_list, " \t\n\r\v\f") == nullptr, "blank in the factor list");

  remove(name);
  save_checkpoint(exponent, bit_min, bit_max, position, factor_list);
  bool exists = false;
  std::string saved = fuzz_read_file(name, &exists);
  fuzz_check(exists, "save wrote no file");
  // A line of the older form saves in the form with the time (0); otherwise to the same bytes.
  if (saved != read) {
    const size_t crc_blank = read.size() - 9;
    fuzz_check(position.elapsed_ms == 0 && saved.size() == read.size() + 2 &&
                   saved.compare(0, crc_blank, read, 0, crc_blank) == 0 && saved.compare(crc_blank, 2, " 0") == 0,
               "the loaded checkpoint saves to other bytes");
  }
  remove(name);
  return 0;
}
