// Witnesses of the current stage: the host's re-check of each class, their file beside
// the checkpoint, and the count and proof line at the stage's end.
#include "driver/stage_witnesses.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "checkpoint/checkpoint.h"
#include "core/regular_file.h"
#include "core/replace_file.h"
#include "core/sieve_geometry.h"
#include "core/witness_layout.h"
#include "output/console.h"
#include "output/decimal.h"
#include "platform/platform.h"
#include "proof/probable_prime.h"
#include "proof/proof_line.h"
#include "proof/witness.h"
#include "proof/witness_bits.h"

namespace {

// The largest witness file read back: far more than a stage keeps.
constexpr long WITNESS_FILE_MAX = 64L << 20;

// The name depends on the exponent alone, so stages of one exponent share a file; the header line
// is what tells them apart.
void witness_file_name(unsigned int exponent, char* out, size_t size) { snprintf(out, size, "M%u.wit", exponent); }

// The header line, which ties the file to its stage and witness bits.
std::string witness_file_header(const stage_record& stage) {
  char text[96];
  snprintf(text, sizeof(text), "M%u %d %d %d witnesses:", stage.exponent, stage.bit_min, stage.bit_max_current,
           stage.witness_bits);
  return text;
}

// The class n of q = 2kp + 1 in the stage: k_min is a multiple of CLASS_MODULUS.
int class_of(unsigned int exponent, uint128 q) {
  // Example: exponent 11 and q = 89 give k = 88 / 22 = 4, so the class is 4 % CLASS_MODULUS. The
  // division drops any remainder, so the result means something only when 2p divides q - 1, which
  // is_in_class() tests first.
  const uint128 k = uint128_divide(q - uint128_from(1), 2 * uint64_t{exponent}).quotient;
  return static_cast<int>(uint128_remainder(k, CLASS_MODULUS));
}

// The tests run in this order on purpose: q > 1 keeps q - 1 from wrapping, and the remainder test
// rejects numbers class_of() would round into a class. With exponent 11, q = 91 also gives k = 4,
// but 90 % 22 = 2 rules it out.
bool is_in_class(unsigned int exponent, uint128 q, int n) {
  return q > uint128_from(1) && uint128_remainder(q - uint128_from(1), 2 * uint64_t{exponent}) == 0 &&
         class_of(exponent, q) == n;
}

// The witness's 96-bit words d0 (least significant) .. d2 as one number.
uint128 witness_value(int96 words) { return uint128_make(words.d2, (uint64_t{words.d1} << 32) | words.d0); }

// The file's witnesses and its last class, or false when it is missing, damaged or of
// another stage.
bool load_witness_file(const stage_record& stage, std::vector<uint128>* witnesses, unsigned long long* overflow,
                       int* last_class) {
  char name[32];
  witness_file_name(stage.exponent, name, sizeof(name));
  FILE* file = open_regular_file(name, "rb");
  if (file == nullptr) return false;
  std::string content;
  char block[65536];
  size_t n;
  // The size is tested before each append, so the text ends at most one block past
  // WITNESS_FILE_MAX.
  while ((n = fread(block, 1, sizeof(block), file)) > 0 && static_cast<long>(content.size()) <= WITNESS_FILE_MAX)
    content.append(block, n);
  fclose(file);
  // The last line is the checksum of everything before it.
  if (content.size() < 10 || content.back() != '\n') return false;
  // The search starts before the final newline and so finds the one that ends the line above the
  // checksum. With no such newline, npos + 1 wraps to 0 and the whole text counts as the checksum
  // line.
  const size_t crc_at = content.rfind('\n', content.size() - 2) + 1;
  char crc_text[16];
  snprintf(crc_text, sizeof(crc_text), "%08X\n", checkpoint_crc(content.data(), crc_at));
  if (content.compare(crc_at, std::string::npos, crc_text) != 0) return false;
  // The header is rebuilt from the stage and must match exactly, so stage.witness_bits has to be
  // set by begin_stage_witnesses() before a file is loaded.
  const std::string header = witness_file_header(stage);
  if (content.compare(0, header.size(), header) != 0) return false;
  int classes = 0;
  unsigned long long count = 0;
  if (sscanf(content.c_str() + header.size(), " %d %d %llu %llu", last_class, &classes, overflow, &count) != 4)
    return false;
  witnesses->clear();
  size_t at = content.find('\n') + 1;
  // A newline stands just before crc_at, so the find() below cannot run past the witness lines.
  while (at < crc_at) {
    const size_t end = content.find('\n', at);
    uint128 q = uint128_from(0);
    // A false return from here on can leave the outputs partly filled; the caller passes locals
    // and drops them.
    if (!uint128_from_decimal(content.data() + at, end - at, &q)) return false;
    witnesses->push_back(q);
    at = end + 1;
  }
  return witnesses->size() == count;
}

}  // namespace

void begin_stage_witnesses(const run_settings& settings, stage_record& stage, stage_witnesses* w) {
  w->kept.clear();
  w->overflow = 0;
  w->classes = 0;
  w->failed_classes = 0;
  // A zero here switches off the re-check, the saving and the end-of-stage count, which each test
  // it.
  stage.witness_bits = settings.mode == MODE_NORMAL
                           ? stage_witness_bits(stage.exponent, stage.bit_min, stage.bit_max_current)
                           : 0;
}

void resume_stage_witnesses(const run_settings& settings, const stage_record& stage, stage_witnesses* w, int last_class,
                            int classes_restored) {
  if (settings.mode != MODE_NORMAL || classes_restored == 0) return;
  // Loaded into locals first, so a failed load leaves *w as begin_stage_witnesses() set it: no
  // witnesses and zero classes, which also keeps the lost classes out of the expected count.
  std::vector<uint128> witnesses;
  unsigned long long overflow = 0;
  int file_last_class = -1;
  // A file older than the checkpoint lacks classes that will not be run again, so it is refused:
  // last class 40 against a checkpoint at 52 fails. The reverse, 52 against 40, is accepted, and
  // the witnesses of classes above 40 are filtered out below because those classes run again.
  if (!load_witness_file(stage, &witnesses, &overflow, &file_last_class) || file_last_class < last_class) {
    console_log_printf("WARNING: the witnesses of the classes before the restart are lost: the proof of\n");
    console_log_printf("         %s%u from 2^%d to 2^%d covers only the classes tested from now on\n", "M",
                       stage.exponent, stage.bit_min, stage.bit_max_current);
    return;
  }
  // The file is written before the checkpoint: it may hold classes the checkpoint does not.
  for (uint128 q : witnesses)
    if (class_of(stage.exponent, q) <= last_class) w->kept.push_back(q);
  w->overflow = overflow;
  // The checkpoint's count is used, not the file's, which may include classes that are about to be
  // repeated.
  w->classes = classes_restored;
}

class_witness_check check_class_witnesses(const run_settings& settings, const device_context& device,
                                          const stage_record& stage, stage_witnesses* w, int n, int attempt) {
  if (settings.mode != MODE_NORMAL || stage.witness_bits == 0 || device.h_witnesses == nullptr)
    return class_witness_check::ok;
  const unsigned int* region = device.h_witnesses;
  // region[0] counts every witness reported, which can be more than were stored, so it is capped
  // before it is used as a loop bound.
  const int stored = static_cast<int>(std::min(region[0], static_cast<unsigned int>(WITNESS_SLOTS)));
  for (int i = 0; i < stored; i++) {
    const int96 words = witness_region_entry(region, i);
    const uint128 q = witness_value(words);
    if (is_in_class(stage.exponent, q, n) && witness_verifies(stage.exponent, q, stage.witness_bits)) continue;
    console_log_printf("WARNING: the device computed a wrong residue for M%u in class %d (q = %s)\n", stage.exponent, n,
                       uint128_decimal(q).c_str());
    // Counted on the first attempt only, so a class adds at most one. With a limit of 3, the first
    // two failing classes get a retest; the third ends the stage without one.
    if (attempt == 0) w->failed_classes++;
    if (attempt == 0 && w->failed_classes < WITNESS_FAILED_CLASSES_MAX) {
      console_log_printf("         testing class %d again\n", n);
      return class_witness_check::test_again;
    }
    console_log_printf("ERROR: the device computes wrong residues; results of this device cannot be trusted\n");
    return class_witness_check::untrusted;
  }
  // Witnesses are kept only after all of them passed, so a class sent back for a retest leaves
  // nothing behind to be stored twice.
  for (int i = 0; i < stored; i++) {
    const int96 words = witness_region_entry(region, i);
    w->kept.push_back(witness_value(words));
  }
  // With WITNESS_SLOTS + 5 reported, 5 are added. The comparison keeps the unsigned subtraction
  // from wrapping.
  if (region[0] > static_cast<unsigned int>(WITNESS_SLOTS)) w->overflow += region[0] - WITNESS_SLOTS;
  // A class without witnesses counts too, since the expected number is computed from the classes
  // tested.
  w->classes++;
  return class_witness_check::ok;
}

void save_stage_witnesses(const run_settings& settings, const stage_record& stage, const stage_witnesses* w,
                          int last_class) {
  if (settings.mode != MODE_NORMAL || settings.checkpoints != 1 || stage.witness_bits == 0) return;
  std::string content = witness_file_header(stage);
  char numbers[96];
  snprintf(numbers, sizeof(numbers), " %d %d %llu %llu\n", last_class, w->classes, w->overflow,
           static_cast<unsigned long long>(w->kept.size()));
  content += numbers;
  for (uint128 q : w->kept) content += uint128_decimal(q) + "\n";
  char crc[16];
  // The checksum covers the header, the numbers and every witness line with its newline, the same
  // span load_witness_file() checks.
  snprintf(crc, sizeof(crc), "%08X\n", checkpoint_crc(content.data(), content.size()));
  content += crc;
  char name[32];
  witness_file_name(stage.exponent, name, sizeof(name));
  // A failed write only warns, and save_stage() goes on to write the checkpoint. An older file
  // left in place is then refused on resume by its last class.
  if (replace_file_contents(name, content.data(), content.size()) != REPLACE_OK)
    printf("WARNING, could not write the witness file \"%s\"\n", name);
}

void remove_stage_witnesses(const run_settings& settings, const stage_record& stage) {
  if (settings.mode != MODE_NORMAL) return;
  char name[32];
  witness_file_name(stage.exponent, name, sizeof(name));
  const file_result removed = platform_remove_file(name);
  // A missing file is normal here: with checkpoints off none is written.
  if (removed != file_result::ok && removed != file_result::not_found)
    printf("WARNING: can't delete the witness file \"%s\"\n", name);
}

std::string finish_stage_witnesses(const run_settings& settings, const stage_record& stage, const stage_witnesses* w) {
  if (settings.mode != MODE_NORMAL || stage.witness_bits == 0) return std::string();
  // The range is half open, so 2^bit_max_current belongs to the next level. The filter is needed
  // because k_min is rounded down to a multiple of CLASS_MODULUS, which can put candidates below
  // 2^bit_min.
  const uint128 low = uint128_from(1) << static_cast<unsigned int>(stage.bit_min);
  const uint128 high = uint128_from(1) << static_cast<unsigned int>(stage.bit_max_current);
  proof_record proof{};
  for (uint128 q : w->kept)
    if (q >= low && q < high) proof.witnesses.push_back(q);
  // std::unique() removes only neighbouring equals, so the sort must come first; a witness kept
  // twice would otherwise be counted twice.
  std::sort(proof.witnesses.begin(), proof.witnesses.end());
  proof.witnesses.erase(std::unique(proof.witnesses.begin(), proof.witnesses.end()), proof.witnesses.end());
  // Only the count is limited to primes; composite witnesses stay in the proof.
  long long primes = 0;
  for (uint128 q : proof.witnesses) primes += is_strong_probable_prime(q) ? 1 : 0;
  // Witnesses without a slot are lost at random: E shrinks by the share of them.
  const double slotted = static_cast<double>(w->kept.size());
  // Example: 900 kept and 100 without a slot give 0.9, so an expectation of 50 becomes 45. With no
  // witnesses at all the share is 1.0, which avoids 0 / 0 and leaves the full expectation
  // standing.
  const double kept_share = slotted + w->overflow > 0 ? slotted / (slotted + static_cast<double>(w->overflow)) : 1.0;
  const witness_count_verdict verdict = judge_witness_count(
      primes, kept_share * expected_prime_witnesses(stage.exponent, stage.bit_min, stage.bit_max_current,
                                                    stage.witness_bits, w->classes));
  if (verdict.too_few) {
    console_log_printf("WARNING: %lld prime witnesses where %.1f are expected (z = %.1f): work may have\n", primes,
                       verdict.expected, verdict.z);
    console_log_printf("         been skipped for %s%u from 2^%d to 2^%d\n", "M", stage.exponent, stage.bit_min,
                       stage.bit_max_current);
  }
  // Tested after the count, so the warning about skipped work appears even when no proof line is
  // wanted.
  if (settings.proof != 1) return std::string();
  proof.exponent = stage.exponent;
  proof.bit_lo = stage.bit_min;
  proof.bit_hi = stage.bit_max_current;
  proof.witness_bits = stage.witness_bits;
  // After a resume that lost the witness file, this is only the number of classes tested since the
  // restart.
  proof.classes = w->classes;
  proof.overflow = w->overflow;
  proof.kernel_name = stage.kernel_name;
  proof.assignment_id = stage.assignment_id;
  proof.user = settings.v5_user_id;
  proof.computer = settings.computer_id;
  return proof_line_text(proof);
}
