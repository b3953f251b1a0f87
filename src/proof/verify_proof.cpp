// --verify-proof: the proof lines of a file, each recomputed from nothing but itself.
#include "proof/verify_proof.h"

#include <errno.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/regular_file.h"
#include "core/sieve_geometry.h"
#include "proof/probable_prime.h"
#include "proof/witness.h"
#include "proof/witness_bits.h"

namespace {

// Highest bit level a proof can name: the witnesses' arithmetic takes q < 2^127.
constexpr int PROOF_BIT_MAX = 127;

// The zero counts are placeholders; verify_proof_file() prints the reason instead of them.
proof_check invalid(std::string reason) { return proof_check{proof_verdict::invalid, 0, 0.0, 0.0, std::move(reason)}; }

}  // namespace

proof_check check_proof_record(const proof_record& r) {
  // Must come first: the shifts below need bit numbers under 128, and the witness arithmetic needs
  // q < 2^127.
  if (r.exponent < 3 || r.bit_lo < 1 || r.bit_hi <= r.bit_lo || r.bit_hi > PROOF_BIT_MAX)
    return invalid("no range of a stage");
  if (r.classes < 0 || r.classes > CLASSES_PER_STAGE) return invalid("more classes than a stage has");
  // Recomputed rather than taken from the line, because t sets both the test of each witness and
  // the expected count: one bit more would halve the expectation.
  const int t = stage_witness_bits(r.exponent, r.bit_lo, r.bit_hi);
  if (r.witness_bits != t)
    return invalid("witness bits " + std::to_string(r.witness_bits) + " where the range has " + std::to_string(t));
  const uint128 low = uint128_from(1) << static_cast<unsigned int>(r.bit_lo);
  const uint128 high = uint128_from(1) << static_cast<unsigned int>(r.bit_hi);
  // Widened before doubling, since twice an exponent from 2^31 up does not fit in 32 bits.
  const uint64_t two_p = 2 * uint64_t{r.exponent};
  long long primes = 0;
  for (size_t i = 0; i < r.witnesses.size(); i++) {
    const uint128 q = r.witnesses[i];
    const std::string name = "witness " + uint128_decimal(q);
    if (q < low || q >= high) return invalid(name + " is out of range");
    // Strictly ascending, so a repeated witness is refused and cannot be counted twice.
    if (i > 0 && q <= r.witnesses[i - 1]) return invalid(name + " is out of order");
    // For p = 11, q = 23 passes both form checks (22 mod 22 = 0, 23 mod 8 = 7), while q = 67
    // passes this one (66 mod 22 = 0) but fails the next with 67 mod 8 = 3.
    if (uint128_remainder(q - uint128_from(1), two_p) != 0) return invalid(name + " is not 2kp + 1");
    const uint64_t residue8 = q.lo & 7;
    if (residue8 != 1 && residue8 != 7) return invalid(name + " is not +-1 mod 8");
    if (!witness_verifies(r.exponent, q, t)) return invalid(name + " does not verify");
    // A composite witness is valid but not counted, because the expectation is one of primes only.
    if (is_strong_probable_prime(q)) primes++;
  }
  const witness_count_verdict v = judge_witness_count(primes, expected_prime_witnesses(r.exponent, r.bit_lo, r.bit_hi,
                                                                                       t, r.classes));
  return proof_check{v.too_few ? proof_verdict::suspect : proof_verdict::ok, primes, v.expected, v.z, ""};
}

verify_proof_result verify_proof_file(const char* file_name) {
  FILE* file = open_regular_file(file_name, "rb");
  if (file == nullptr) {
    printf("ERROR: cannot read the proof file \"%s\": %s\n", file_name, strerror(errno));
    return verify_proof_result::unreadable;
  }
  bool unreadable = false, all_ok = true;
  int line_number = 0, proofs = 0;
  std::string line;
  // An int, so that EOF stays distinct from the byte 0xFF.
  int c = 0;
  do {
    c = fgetc(file);
    if (c != '\n' && c != EOF) {
      line.push_back(static_cast<char>(c));
      continue;
    }
    // Ends the loop when the file closes with a line feed; a last line without one is not empty
    // and is still checked.
    if (c == EOF && line.empty()) break;
    line_number++;
    // Blank lines are counted above, so the numbers printed match those of an editor.
    if (line.empty()) continue;  // a blank line holds nothing to check
    proof_record record;
    std::string why;
    // A bad line does not stop the run: the following lines are still checked and printed, and the
    // result becomes unreadable.
    if (parse_proof_line(line, &record, &why) != proof_parse_result::ok) {
      printf("ERROR: line %d of \"%s\" is not a proof line: %s\n", line_number, file_name, why.c_str());
      unreadable = true;
    } else {
      proofs++;
      const proof_check check = check_proof_record(record);
      const char* verdict = check.verdict == proof_verdict::ok        ? "ok"
                            : check.verdict == proof_verdict::suspect ? "suspect"
                                                                      : "invalid";
      printf("line %d: M%u from 2^%d to 2^%d, %d of %d classes, witness bits %d: ", line_number, record.exponent,
             record.bit_lo, record.bit_hi, record.classes, CLASSES_PER_STAGE, record.witness_bits);
      // The temporary string for the "not kept" text lives until the printf call is complete, so
      // its c_str() stays valid there.
      if (check.verdict == proof_verdict::invalid)
        printf("%s (%s)\n", verdict, check.reason.c_str());
      else
        printf("%lld prime witnesses, %.1f expected, z = %+.2f%s: %s\n", check.prime_witnesses, check.expected, check.z,
               record.overflow > 0 ? (", " + std::to_string(record.overflow) + " not kept").c_str() : "", verdict);
      if (check.verdict != proof_verdict::ok) all_ok = false;
    }
    line.clear();
  } while (c != EOF);
  // fgetc() returns EOF for a read error as well as for the end of the file, and the stream can
  // only be asked before fclose().
  const bool read_failed = ferror(file) != 0;
  fclose(file);
  if (read_failed) {
    printf("ERROR: cannot read the proof file \"%s\"\n", file_name);
    return verify_proof_result::unreadable;
  }
  // When a line was already reported as unreadable, this second message is left out.
  if (proofs == 0 && !unreadable) {
    printf("ERROR: \"%s\" holds no proof line\n", file_name);
    return verify_proof_result::unreadable;
  }
  if (unreadable) return verify_proof_result::unreadable;
  return all_ok ? verify_proof_result::all_ok : verify_proof_result::suspect_or_invalid;
}
