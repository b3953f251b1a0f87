// The expected prime count of a stage by numerical integration of the prime density.
#include "proof/witness_bits.h"

#include <cmath>

#include "core/sieve_geometry.h"

namespace {

// li(e^b) - li(e^a) = integral of e^u / u du over [a, b], by Simpson's rule; the
// integrand changes by a factor e per unit of u, so 64 steps per unit keep the relative
// error far below the statistics it serves.
double log_integral_between(double a, double b) {
  const int steps = 2 * static_cast<int>(std::ceil((b - a) * 32.0)) + 2;
  const double h = (b - a) / steps;
  double sum = std::exp(a) / a + std::exp(b) / b;
  for (int i = 1; i < steps; i++) {
    const double u = a + h * i;
    sum += (i % 2 == 1 ? 4.0 : 2.0) * std::exp(u) / u;
  }
  return sum * h / 3.0;
}

}  // namespace

double expected_witness_primes(unsigned int exponent, int bit_lo, int bit_hi) {
  if (exponent < 3 || bit_hi <= bit_lo) return 0.0;
  const double lo = bit_lo < 2 ? 2.0 : static_cast<double>(bit_lo);  // li's pole at 1 is of no stage
  if (static_cast<double>(bit_hi) <= lo) return 0.0;
  const double ln2 = std::log(2.0);
  return log_integral_between(lo * ln2, bit_hi * ln2) / (2.0 * (static_cast<double>(exponent) - 1.0));
}

int stage_witness_bits(unsigned int exponent, int bit_lo, int bit_hi) {
  const double primes = expected_witness_primes(exponent, bit_lo, bit_hi);
  int t = 1;
  while (t < WITNESS_BITS_MAX && std::ldexp(primes, -(t + 1)) >= WITNESS_PRIMES_WANTED) t++;
  return t;
}

double expected_prime_witnesses(unsigned int exponent, int bit_lo, int bit_hi, int witness_bits, int classes) {
  return std::ldexp(expected_witness_primes(exponent, bit_lo, bit_hi), -witness_bits) * classes / CLASSES_PER_STAGE;
}
