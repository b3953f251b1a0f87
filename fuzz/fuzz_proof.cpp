// Fuzz target of the proof line's reader: any input (up to its first line feed) is read
// as a proof line. The reader must never crash or refuse without saying why, and a line
// it reads as a proof, written out and read again, must give the same record: every
// number and witness, and every text that is plain ASCII (the writer escapes bytes that
// are not UTF-8 as \u00XX, which read back as the characters they name, so such texts
// settle after one round: writing the record read back is then a fixed point).
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "proof/proof_line.h"

namespace {

bool is_plain_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// a and b agree in every number and witness, and in every text of a that is plain ASCII.
bool same_record(const proof_record& a, const proof_record& b) {
  const auto same_text = [](const std::string& x, const std::string& y) { return !is_plain_ascii(x) || x == y; };
  return a.exponent == b.exponent && a.bit_lo == b.bit_lo && a.bit_hi == b.bit_hi && a.witness_bits == b.witness_bits &&
         a.classes == b.classes && a.witnesses == b.witnesses && a.overflow == b.overflow &&
         same_text(a.kernel_name, b.kernel_name) && same_text(a.assignment_id, b.assignment_id) &&
         same_text(a.user, b.user) && same_text(a.computer, b.computer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* line_feed = std::memchr(text, '\n', size);
  const std::string line(text, line_feed != nullptr ? static_cast<const char*>(line_feed) - text : size);
  proof_record record;
  std::string why;
  if (parse_proof_line(line, &record, &why) != proof_parse_result::ok) {
    fuzz_check(!why.empty(), "a refused line says why");
    return 0;
  }
  const std::string written = proof_line_text(record);
  proof_record again;
  fuzz_check(parse_proof_line(written, &again, &why) == proof_parse_result::ok, "a written proof line reads back");
  fuzz_check(same_record(record, again), "a proof line reads back as the record it was written from");
  const std::string settled = proof_line_text(again);
  proof_record third;
  fuzz_check(parse_proof_line(settled, &third, &why) == proof_parse_result::ok, "a settled proof line reads back");
  fuzz_check(proof_line_text(third) == settled, "writing a settled proof line gives the same text");
  return 0;
}
