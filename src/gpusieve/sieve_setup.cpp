// gpu_sieve_setup(): sieving primes, prime tables and bit array of the GPU sieve,
// built once per process, plus the module state they share with the per-class steps.
#include <cstdio>
#include <cstdlib>

#include "core/primes.h"
#include "gpusieve/gpusieve.h"
#include "gpusieve/sieve_tables.h"

// Turns the requested prime count into device memory. The count is adjusted first because it sizes
// the prime list and both tables, which are filled in host buffers and then copied to the device.
// Results leave through the device context and the module variables below, while the host buffers
// belong to a local owner. gpu_sieve_free() drops the device buffers and clears the ready flag, so
// that a later set-up builds everything again.
int gpu_sieve_ready = 0;
unsigned int sieve_rows = 0;
unsigned int inverse_exponent = 0;

bool gpu_sieve_cuda_ok(cudaError_t e, int line) {
  if (e == cudaSuccess) return true;
  fprintf(stderr, "%s(%i) : CUDA Runtime API error %d: %s.\n", "gpusieve", line, static_cast<int>(e),
          cudaGetErrorString(e));
  return false;
}

namespace {

// The host tables of one set-up, freed on every way out.
struct host_tables {
  unsigned int* prime_list = nullptr;
  unsigned int* pinfo = nullptr;
  unsigned int* rowinfo = nullptr;
  ~host_tables() {
    free(prime_list);
    free(pinfo);
    free(rowinfo);
  }
};

}  // namespace

gpu_sieve_setup_result gpu_sieve_setup(const run_settings& settings, device_context& device) {
  if (gpu_sieve_ready) return gpu_sieve_setup_result::ok;
  gpu_sieve_ready = 1;

  cudaThreadSetCacheConfig(cudaFuncCachePreferShared);
  // One bit per candidate, hence the division by 8.
  if (!gpu_sieve_cuda_ok(cudaMalloc(reinterpret_cast<void**>(&device.d_sieve_bits),
                                    static_cast<size_t>(settings.gpu_sieve_size) / 8),
                         __LINE__))
    return gpu_sieve_setup_result::cuda_error;

  const int n = gpu_sieve_adjust_primes(settings.gpu_sieve_primes, &sieve_rows);
  device.gpu_sieve_primes = n;

  host_tables tables;
  // A reference to the owner's member, not a copy: the pointer stored by malloc is the one the
  // destructor frees on each return below.
  unsigned int*& prime_list = tables.prime_list;
  prime_list = static_cast<unsigned int*>(malloc(sizeof(unsigned int) * n));
  if (prime_list == nullptr) {
    printf("error in malloc primes\n");
    return gpu_sieve_setup_result::host_memory_short;
  }
  if (first_primes(prime_list, n) != 0) {
    printf("error allocating tiny_soe flags\n");
    return gpu_sieve_setup_result::host_memory_short;
  }

  // One above the largest sieving prime. An exponent equal to a sieving prime r would make 9240 *
  // exponent divisible by r, leaving no inverse for CalcModularInverses to find.
  device.gpu_sieve_min_exponent = prime_list[n - 1] + 1;
  if (settings.verbosity >= 1) {
    printf("  GPUSievePrimes (adjusted) %d\n", n);
    printf("  GPUsieve minimum exponent %u\n", device.gpu_sieve_min_exponent);
  }

  unsigned int*& pinfo = tables.pinfo;
  // Zeroed because the table filler does not write the head, which CalcBitToClear fills on the
  // device.
  pinfo = static_cast<unsigned int*>(calloc(gpu_sieve_pinfo_alloc_bytes(n), 1));
  if (pinfo == nullptr) {
    printf("error in malloc pinfo\n");
    return gpu_sieve_setup_result::host_memory_short;
  }
  const size_t rowinfo_bytes = gpu_sieve_rowinfo_bytes(n);
  unsigned int*& rowinfo = tables.rowinfo;
  rowinfo = static_cast<unsigned int*>(calloc(rowinfo_bytes, 1));
  if (rowinfo == nullptr) {
    printf("error in malloc rowinfo\n");
    return gpu_sieve_setup_result::host_memory_short;
  }
  const size_t pinfo_bytes = gpu_sieve_fill_tables(prime_list, n, sieve_rows, pinfo, rowinfo);

  // Only the filled bytes of pinfo are allocated and copied, not the larger host buffer. The ||
  // chain stops at the first failure, so nothing is copied into a buffer whose allocation failed.
  if (!gpu_sieve_cuda_ok(cudaMalloc(reinterpret_cast<void**>(&device.d_pinfo), pinfo_bytes), __LINE__) ||
      !gpu_sieve_cuda_ok(cudaMemcpy(device.d_pinfo, pinfo, pinfo_bytes, cudaMemcpyHostToDevice), __LINE__) ||
      !gpu_sieve_cuda_ok(cudaMalloc(reinterpret_cast<void**>(&device.d_rowinfo), rowinfo_bytes), __LINE__) ||
      !gpu_sieve_cuda_ok(cudaMemcpy(device.d_rowinfo, rowinfo, rowinfo_bytes, cudaMemcpyHostToDevice), __LINE__))
    return gpu_sieve_setup_result::cuda_error;
  return gpu_sieve_setup_result::ok;
}

void gpu_sieve_free(device_context& device) {
  cudaFree(device.d_sieve_bits);
  cudaFree(device.d_pinfo);
  cudaFree(device.d_rowinfo);
  device.d_sieve_bits = nullptr;
  device.d_pinfo = nullptr;
  device.d_rowinfo = nullptr;
  gpu_sieve_ready = 0;
  sieve_rows = 0;
  inverse_exponent = 0;
}
