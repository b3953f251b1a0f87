// How many prime witnesses a stage should have and how many low bits make a witness.
//
// A candidate q = 2kp + 1 of a stage is a witness when 2^p mod q is 1 modulo 2^t. Every
// prime q of the range that can divide M(p) is tested whatever the sieve or the kernel,
// and each is a witness with probability 2^-t, so the count of prime witnesses measures
// how much of the range was really computed.
#pragma once

// Expected number of primes q in [2^bit_lo, 2^bit_hi) with q = 1 mod 2p and q = +-1 mod 8.
//
// By the prime number theorem for progressions, the primes q = 1 mod 2p have density
// 1 / (phi(2p) ln q) = 1 / ((p - 1) ln q) for an odd prime p. Of the four residues of q
// mod 8 that q = 2kp + 1 can have, k = 0, 1, 2, 3 mod 4 give 1, 1 + 2p, 1 + 4p, 1 + 6p,
// which are 1, 3, 5, 7 in some order (2p = 2 or 6 mod 8), and the primes spread evenly
// over them; only 1 and 7 can divide M(p). So the density is 1 / (2 (p - 1) ln q), and
// its integral over the range is (li(2^bit_hi) - li(2^bit_lo)) / (2 (p - 1)).
// Returns 0 for p < 3 or an empty range.
double expected_witness_primes(unsigned int exponent, int bit_lo, int bit_hi);

// Lowest count the stage's witness bits are chosen for: E = P / 2^t stays at least this.
constexpr double WITNESS_PRIMES_WANTED = 1000.0;
constexpr int WITNESS_BITS_MAX = 63;

// The witness bits t of a stage: the largest 1 <= t <= 63 with
// expected_witness_primes() / 2^t >= WITNESS_PRIMES_WANTED, or 1 when even t = 1 gives less.
int stage_witness_bits(unsigned int exponent, int bit_lo, int bit_hi);

// E: the expected number of prime witnesses of the stage with witness bits `witness_bits`
// of which `classes` of the 960 classes were tested (the primes spread evenly over them).
double expected_prime_witnesses(unsigned int exponent, int bit_lo, int bit_hi, int witness_bits, int classes);
