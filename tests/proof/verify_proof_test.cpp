// --verify-proof on proofs built from GMP's witnesses of a small stage: the whole list is
// ok, half of it suspect, a list with a wrong member invalid, and input that is no proof
// ends with exit code 2 and a message naming its line. Through the binary, so the exit
// codes are the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blackbox/zorfel_process.h"
#include "proof/proof_line.h"
#include "proof/proof_oracle.h"
#include "proof/verify_proof.h"
#include "proof/witness_bits.h"

namespace {

constexpr unsigned int kExponent = 1000003u;
constexpr int kBitLo = 38, kBitHi = 39;

// The candidates split by GMP's verdict. Both lists keep the ascending order in which
// oracle_candidates() walks k.
struct StageProof {
  proof_record record{};
  std::vector<uint128> non_witnesses;  // candidates of the range that are no witnesses
};

// Built on the first call and shared by the tests, since it takes one mpz_powm per candidate.
// Callers get a const reference and must copy the record before they change it.
const StageProof& stage_proof() {
  static const StageProof proof = [] {
    StageProof p;
    p.record.exponent = kExponent;
    p.record.bit_lo = kBitLo;
    p.record.bit_hi = kBitHi;
    // The oracle below needs this t to split the candidates, so it is set before the loop.
    p.record.witness_bits = stage_witness_bits(kExponent, kBitLo, kBitHi);
    p.record.classes = 960;
    p.record.kernel_name = "barrett76_mul32_gs";
    for (const oracle_candidate& c : oracle_candidates(kExponent, kBitLo, kBitHi, p.record.witness_bits))
      (c.witness ? p.record.witnesses : p.non_witnesses).push_back(c.q);
    return p;
  }();
  return proof;
}

std::string line_of(const proof_record& r) { return proof_line_text(r) + "\n"; }

struct verify_case {
  const char* name;
  std::string content;
  int exit_code;
  std::string expected_text;
};

// Each broken record is a copy of the whole one with a single property changed, so the expected
// text can name the very check that has to catch it.
TEST(VerifyProof, VerdictsAndExitCodes) {
  const proof_record& whole = stage_proof().record;
  ASSERT_GT(whole.witnesses.size(), 1000u);
  proof_record half = whole;
  half.witnesses.clear();
  for (size_t i = 0; i < whole.witnesses.size(); i += 2) half.witnesses.push_back(whole.witnesses[i]);
  proof_record replaced = whole;
  // The new member has the right form and lies in the range, but its residue is no witness.
  // Sorting puts it in its place, so that the order of the list is not what fails.
  replaced.witnesses[replaced.witnesses.size() / 2] = stage_proof().non_witnesses[777];
  std::sort(replaced.witnesses.begin(), replaced.witnesses.end());
  proof_record wrong_form = whole;
  // The last member is raised by 2, from 2kp + 1 to 2kp + 3. As it was the largest, the list stays
  // ascending.
  wrong_form.witnesses.back() = wrong_form.witnesses.back() + uint128_from(2);
  proof_record outside = whole;
  // The largest witness is at least 2^38, so adding 2^39 puts the new one past the upper end 2^39
  // while the list still ascends.
  outside.witnesses.push_back(outside.witnesses.back() + (uint128_from(1) << kBitHi));
  proof_record lower_bar = whole;
  // One more bit is claimed than stage_witness_bits() gives for the range. The expected text asks
  // for a complaint about the bits, not about a single witness.
  lower_bar.witness_bits += 1;
  const std::string results_record =
      "{\"exponent\":1000003, \"worktype\":\"TF\", \"status\":\"NF\", \"bitlo\":38, \"bithi\":39, "
      "\"rangecomplete\":true, \"program\":{\"name\":\"zorfel\", \"version\":\"0.23-beta\", "
      "\"subversion\":\"barrett76_mul32_gs\"}, \"timestamp\":\"2027-01-02 12:00:00\"}\n";
  const std::string good = line_of(whole);
  const verify_case cases[] = {
      {"whole", good + good, 0, "line 2: M1000003 from 2^38 to 2^39"},
      {"half of the witnesses", good + line_of(half), 1, "suspect"},
      {"one replaced by another candidate", line_of(replaced), 1, "invalid (witness"},
      {"not of the form 2kp + 1", line_of(wrong_form), 1, "is not 2kp + 1"},
      {"out of the range", line_of(outside), 1, "out of range"},
      {"witness bits raised", line_of(lower_bar), 1, "invalid (witness bits"},
      {"truncated", good + good.substr(0, good.size() / 3), 2, "line 2 of \"proof.json.txt\" is not a proof line"},
      {"a line of results.json.txt", good + results_record, 2, "line 2 of \"proof.json.txt\" is not a proof line"},
      {"empty", "", 2, "holds no proof line"},
  };
  const std::string dir = blackbox::make_scratch_dir("verify_proof");
  for (const verify_case& c : cases) {
    // Each case reuses this name because the expected messages quote it.
    blackbox::write_file(dir + "/proof.json.txt", c.content);
    const blackbox::run_result run = blackbox::run_zorfel(dir, {"--verify-proof", "proof.json.txt"});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected_text), std::string::npos) << c.name << "\n" << run.output;
    // ERROR is printed exactly when the exit code is 2; a suspect or invalid proof is a verdict
    // and not an error.
    EXPECT_EQ(run.output.find("ERROR") != std::string::npos, c.exit_code == 2) << c.name << "\n" << run.output;
  }
  const blackbox::run_result missing = blackbox::run_zorfel(dir, {"--verify-proof", "no-such-file"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.output.find("cannot read the proof file \"no-such-file\""), std::string::npos) << missing.output;
}

// The whole list's line says what it found: every prime witness GMP knows, against E.
TEST(VerifyProof, CountsThePrimeWitnesses) {
  // Calls the check directly, because the counts are compared as numbers and not through the
  // program's text.
  const proof_check check = check_proof_record(stage_proof().record);
  EXPECT_EQ(check.verdict, proof_verdict::ok) << check.reason;
  EXPECT_NEAR(check.expected,
              expected_prime_witnesses(kExponent, kBitLo, kBitHi, stage_proof().record.witness_bits, 960), 1e-9);
  long long gmp_primes = 0;
  for (const oracle_candidate& c : oracle_candidates(kExponent, kBitLo, kBitHi, stage_proof().record.witness_bits))
    gmp_primes += c.witness && c.prime;
  EXPECT_EQ(check.prime_witnesses, gmp_primes);
}

}  // namespace
