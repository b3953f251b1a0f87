// The proof of a real run: its prime witnesses are exactly GMP's (every prime of the
// range that can divide M(p) is tested, whatever the sieve kept), the proof verifies,
// and the same stop-and-resumed stage writes the same line byte for byte (a fixed sieve
// depth keeps the composite witnesses the same).
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <string>

#include "blackbox/zorfel_process.h"
#include "proof/probable_prime.h"
#include "proof/proof_line.h"
#include "proof/proof_oracle.h"

namespace {

constexpr unsigned int kExponent = 1000003u;
// One bit level, [2^38, 2^39). With p = 1000003 a candidate is k * 2000006 + 1, so k runs from
// 137439 to 274877, few enough for GMP to test each one.
const std::vector<std::string> kStage = {"-tf", "1000003", "38", "39"};
const std::string kSettings = blackbox::quick_ini("SievePrimesAdjust=0\nCheckpointDelay=0\nPrintMode=0\n");

// The steps build on each other: the first run gives the reference line for the resumed run and
// the parsed record from which the halved proof is cut. ASSERT guards what later steps read,
// EXPECT the rest.
TEST(ProofOfARun, HoldsGmpsPrimeWitnessesVerifiesAndSurvivesAStop) {
  const std::string whole = blackbox::make_scratch_dir("proof-whole");
  blackbox::write_file(whole + "/zorfel.ini", kSettings);
  const blackbox::run_result run = blackbox::run_zorfel(whole, kStage);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("prime witnesses where"), std::string::npos) << run.output;
  EXPECT_FALSE(blackbox::file_exists(whole + "/M1000003.wit"));
  const std::string line = blackbox::read_file(whole + "/proof.json.txt");
  ASSERT_FALSE(line.empty());
  // Checked before the parse below, which cuts off the last character unseen; it has to be the
  // newline and not part of the record.
  ASSERT_EQ(line.back(), '\n');
  proof_record proof;
  std::string why;
  ASSERT_EQ(parse_proof_line(line.substr(0, line.size() - 1), &proof, &why), proof_parse_result::ok) << why;
  EXPECT_EQ(proof.classes, 960);
  EXPECT_EQ(proof.overflow, 0u);
  EXPECT_EQ(proof.kernel_name, "75bit_mul32");

  std::set<uint128> ours, gmps;
  // The proof may also hold composite witnesses, whose number depends on the sieve depth, so only
  // the primes among them are compared with GMP's.
  for (uint128 q : proof.witnesses)
    if (is_strong_probable_prime(q)) ours.insert(q);
  for (const oracle_candidate& c : oracle_candidates(kExponent, 38, 39, proof.witness_bits))
    if (c.witness && c.prime) gmps.insert(c.q);
  // Two empty sets would be equal too; the floor keeps the comparison below from passing on
  // nothing.
  EXPECT_GT(gmps.size(), 1000u);
  EXPECT_TRUE(ours == gmps) << ours.size() << " prime witnesses in the proof, GMP has " << gmps.size();

  const blackbox::run_result verify = blackbox::run_zorfel(whole, {"--verify-proof", "proof.json.txt"});
  EXPECT_EQ(verify.exit_code, 0) << verify.output;
  EXPECT_NE(verify.output.find("line 1: M1000003 from 2^38 to 2^39, 960 of 960 classes"), std::string::npos);
  proof_record half = proof;
  half.witnesses.clear();
  // Every second witness stays, in its old order. Each one left still holds by itself, so only the
  // count can give the proof away.
  for (size_t i = 0; i < proof.witnesses.size(); i += 2) half.witnesses.push_back(proof.witnesses[i]);
  blackbox::write_file(whole + "/half.json.txt", proof_line_text(half) + "\n");
  const blackbox::run_result suspect = blackbox::run_zorfel(whole, {"--verify-proof", "half.json.txt"});
  EXPECT_EQ(suspect.exit_code, 1) << suspect.output;
  EXPECT_NE(suspect.output.find(": suspect\n"), std::string::npos) << suspect.output;

  // The same stage stopped after its first classes and resumed.
  const std::string resumed = blackbox::make_scratch_dir("proof-resumed");
  blackbox::write_file(resumed + "/zorfel.ini", kSettings);
  blackbox::live_process first = blackbox::start_zorfel(resumed, kStage);
  // The signal must not arrive before the stage has shown progress, or there would be nothing to
  // resume from.
  ASSERT_TRUE(blackbox::wait_for_output(&first, "   38-39 |", 600)) << first.output;
  kill(first.pid, SIGINT);
  const blackbox::run_result stopped = blackbox::finish(&first);
  // A stop by SIGINT also ends with code 0, so the files tell the two endings apart: M1000003.wit
  // is there and the proof is not. After the finished run it is the other way round.
  ASSERT_EQ(stopped.exit_code, 0) << stopped.output;
  ASSERT_TRUE(blackbox::file_exists(resumed + "/M1000003.wit")) << stopped.output;
  EXPECT_FALSE(blackbox::file_exists(resumed + "/proof.json.txt"));
  const blackbox::run_result rest = blackbox::run_zorfel(resumed, kStage);
  ASSERT_EQ(rest.exit_code, 0) << rest.output;
  EXPECT_NE(rest.output.find("found a valid checkpoint file!"), std::string::npos) << rest.output;
  EXPECT_EQ(blackbox::read_file(resumed + "/proof.json.txt"), line);
  EXPECT_FALSE(blackbox::file_exists(resumed + "/M1000003.wit"));
}

}  // namespace
