// The first primes, for the sieves' prime tables.
#pragma once

// Fills primes[0..n-1] with the first n primes, 2 first, by a sieve of Eratosthenes over
// the odd numbers below 40 * n (the n-th prime lies below it for every n a sieve uses).
// Returns 0, or 1 when the sieve's flags cannot be allocated. Pre: n >= 1.
int first_primes(unsigned int* primes, int n);
