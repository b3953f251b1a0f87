// Start-up steps from the log file to the buffers, and the shutdown.
#include "app/startup.h"

#include <cstdlib>
#include <ctime>

#include "core/version.h"
#include "gpusieve/gpusieve.h"
#include "kernels/host_arithmetic.h"
#include "output/console.h"
#include "sieve/cpu_sieve.h"

void open_log(mystuff_t* mystuff) {
  mystuff->log_stream = nullptr;
  if (mystuff->log_file[0] != '\0') mystuff->log_stream = fopen(mystuff->log_file, "ab");
}

void close_log(mystuff_t* mystuff) {
  if (mystuff->log_stream != nullptr) {
    fclose(mystuff->log_stream);
    mystuff->log_stream = nullptr;
  }
}

void print_banner(mystuff_t* mystuff) {
  console_log_printf(mystuff, "zorfel v%s (%dbit built)\n\n", ZORFEL_VERSION, 64);
  if (mystuff->verbosity >= 1) {
    console_log_printf(mystuff, "Compiletime options\n");
    console_log_printf(mystuff, "  THREADS_PER_BLOCK         %d\n", THREADS_PER_BLOCK);
    console_log_printf(mystuff, "  SIEVE_SIZE_LIMIT          %dkiB\n", SIEVE_SIZE_LIMIT);
    console_log_printf(mystuff, "  SIEVE_SIZE                %dbits\n", SIEVE_SIZE);
    console_log_printf(mystuff, "  SIEVE_SPLIT               %d\n", SIEVE_SPLIT);
    console_log_printf(mystuff, "  MORE_CLASSES              enabled\n");
  }
}

int check_cuda_versions(mystuff_t* mystuff) {
  const int toolkit = ZORFEL_CUDA_TOOLKIT_VERSION;
  int runtime = 0, driver = 0;
  if (mystuff->verbosity >= 1) {
    console_log_printf(mystuff, "\nCUDA version info\n");
    console_log_printf(mystuff, "  binary compiled for CUDA  %d.%d\n", toolkit / 1000, toolkit % 100);
  }
  cudaRuntimeGetVersion(&runtime);
  if (mystuff->verbosity >= 1)
    console_log_printf(mystuff, "  CUDA runtime version      %d.%d\n", runtime / 1000, runtime % 100);
  cudaDriverGetVersion(&driver);
  if (mystuff->verbosity >= 1)
    console_log_printf(mystuff, "  CUDA driver version       %d.%d\n", driver / 1000, driver % 100);
  return cuda_versions_verdict(mystuff, toolkit, runtime, driver);
}

int cuda_versions_verdict(mystuff_t* mystuff, int toolkit, int runtime, int driver) {
  // The runtime reports driver version 0 when no NVIDIA driver is installed at all;
  // asking to update it would send the user looking for the wrong thing.
  if (driver == 0) {
    console_log_printf(mystuff, "ERROR: no NVIDIA driver found\n");
    return 1;
  }
  if (driver < toolkit) {
    console_log_printf(
        mystuff, "ERROR: current CUDA driver version is lower than the CUDA toolkit version used during compile!\n");
    console_log_printf(mystuff, "       Please update your graphics driver.\n");
    return 1;
  }
  if (runtime != toolkit) {
    console_log_printf(mystuff,
                       "ERROR: CUDA runtime version must match the CUDA toolkit version used during compile!\n");
    return 1;
  }
  return 0;
}

void print_cuda_error_line(mystuff_t* mystuff) {
  cudaError_t error = cudaGetLastError();
  if (error != cudaSuccess)
    console_log_printf(mystuff, "  cudaGetLastError() returned %d: %s\n", static_cast<int>(error),
                       cudaGetErrorString(error));
}

namespace {

// CUDA cores per multiprocessor for the compute capabilities the report knows; 0 otherwise.
int cores_per_multiprocessor(int major, int minor) {
  if (major == 1) return 8;
  if (major == 2 && minor == 0) return 32;
  if (major == 2 && minor == 1) return 48;
  if (major == 3) return 192;
  if (major == 5) return 128;
  return 0;
}

}  // namespace

int threads_per_grid_for(int multiprocessors, int threads_per_grid_max) {
  long long t = static_cast<long long>(multiprocessors) * THREADS_PER_BLOCK;
  while (2 * t <= threads_per_grid_max) t *= 2;
  return static_cast<int>(t);
}

int select_device(mystuff_t* mystuff, int device) {
  if (cudaSetDevice(device) != cudaSuccess) {
    console_log_printf(mystuff, "cudaSetDevice(%d) failed\n", device);
    print_cuda_error_line(mystuff);
    return 1;
  }
  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, device);
  mystuff->cc_major = prop.major;
  mystuff->cc_minor = prop.minor;
  mystuff->shared_mem_per_mp = static_cast<int>(prop.sharedMemPerMultiprocessor);

  const bool arithmetic_known = mystuff->host_arithmetic[0] == '\0' || select_host_arithmetic(mystuff->host_arithmetic);
  if (!arithmetic_known) console_log_printf(mystuff, "WARNING: HostArithmetic must be auto or gpu, using auto\n");
  if (mystuff->verbosity >= 1) {
    int core_khz = 0, memory_khz = 0;
    device_clock_rates(device, &prop, &core_khz, &memory_khz);
    console_log_printf(mystuff, "\nCUDA device info\n");
    console_log_printf(mystuff, "  name                      %s\n", prop.name);
    console_log_printf(mystuff, "  compute capability        %d.%d\n", prop.major, prop.minor);
    console_log_printf(mystuff, "  max threads per block     %d\n", prop.maxThreadsPerBlock);
    console_log_printf(mystuff, "  max shared memory per MP  %d byte\n",
                       static_cast<int>(prop.sharedMemPerMultiprocessor));
    console_log_printf(mystuff, "  number of multiprocessors %d\n", prop.multiProcessorCount);
    int cores = cores_per_multiprocessor(prop.major, prop.minor);
    if (cores > 0) {
      console_log_printf(mystuff, "  CUDA cores per MP         %d\n", cores);
      console_log_printf(mystuff, "  CUDA cores - total        %d\n", cores * prop.multiProcessorCount);
    }
    console_log_printf(mystuff, "  clock rate (CUDA cores)   %dMHz\n", core_khz / 1000);
    console_log_printf(mystuff, "  memory clock rate:        %dMHz\n", memory_khz / 1000);
    console_log_printf(mystuff, "  memory bus width:         %d bit\n", prop.memoryBusWidth);
    if (const char* arithmetic = host_arithmetic_description(host_arithmetic_in_use()))
      console_log_printf(mystuff, "  host arithmetic           %s\n", arithmetic);
  }

  if (prop.major == 1 && prop.minor == 0) {
    console_log_printf(mystuff, "Sorry, devices with compute capability 1.0 are not supported!\n");
    return 1;
  }
  if (prop.maxThreadsPerBlock < THREADS_PER_BLOCK) {
    console_log_printf(mystuff, "\nERROR: THREADS_PER_BLOCK > deviceinfo.maxThreadsPerBlock\n");
    return 1;
  }

  cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync);

  if (mystuff->verbosity >= 1) console_log_printf(mystuff, "\nAutomatic parameters\n");
  mystuff->threads_per_grid = threads_per_grid_for(prop.multiProcessorCount, mystuff->threads_per_grid_max);
  if (mystuff->verbosity >= 1)
    console_log_printf(mystuff, "  threads per grid          %d\n", mystuff->threads_per_grid);
  if (mystuff->threads_per_grid % THREADS_PER_BLOCK != 0) {
    console_log_printf(mystuff, "ERROR: mystuff.threads_per_grid is _NOT_ a multiple of THREADS_PER_BLOCK\n");
    return 1;
  }
  return 0;
}

void draw_random_selftest_offset(mystuff_t* mystuff) {
  srand(static_cast<unsigned int>(time(nullptr)));
  mystuff->random_selftest_offset = rand() % 25000000;
  if (mystuff->verbosity >= 2)
    console_log_printf(mystuff, "  random selftest offset    %d\n", mystuff->random_selftest_offset);
}

int allocate_buffers(mystuff_t* mystuff) {
  const size_t table_bytes = static_cast<size_t>(mystuff->threads_per_grid) * sizeof(unsigned int);
  for (int i = 0; i < mystuff->num_streams; i++) {
    if (cudaStreamCreate(&mystuff->stream[i]) != cudaSuccess) {
      console_log_printf(mystuff, "ERROR: cudaStreamCreate() failed for stream %d\n", i);
      print_cuda_error_line(mystuff);
      return 1;
    }
  }
  for (int i = 0; i < mystuff->num_streams + mystuff->cpu_streams; i++) {
    if (cudaHostAlloc(&mystuff->h_ktab[i], table_bytes, cudaHostAllocDefault) != cudaSuccess) {
      console_log_printf(mystuff, "ERROR: cudaHostAlloc(h_ktab[%d]) failed\n", i);
      print_cuda_error_line(mystuff);
      return 1;
    }
  }
  for (int i = 0; i < mystuff->num_streams; i++) {
    if (cudaMalloc(&mystuff->d_ktab[i], table_bytes) != cudaSuccess) {
      console_log_printf(mystuff, "ERROR: cudaMalloc(d_ktab1[%d]) failed\n", i);
      print_cuda_error_line(mystuff);
      return 1;
    }
  }
  if (cudaHostAlloc(&mystuff->h_RES, RESULT_BYTES, cudaHostAllocDefault) != cudaSuccess) {
    console_log_printf(mystuff, "ERROR: cudaHostAlloc(h_RES) failed\n");
    print_cuda_error_line(mystuff);
    return 1;
  }
  if (cudaMalloc(&mystuff->d_RES, RESULT_BYTES) != cudaSuccess) {
    console_log_printf(mystuff, "ERROR: cudaMalloc(d_RES) failed\n");
    print_cuda_error_line(mystuff);
    return 1;
  }
  return 0;
}

void shutdown(mystuff_t* mystuff) {
  for (int i = 0; i < mystuff->num_streams; i++) cudaStreamDestroy(mystuff->stream[i]);
  cudaFree(mystuff->d_RES);
  cudaFreeHost(mystuff->h_RES);
  for (int i = 0; i < mystuff->num_streams + mystuff->cpu_streams; i++) cudaFreeHost(mystuff->h_ktab[i]);
  for (int i = 0; i < mystuff->num_streams; i++) cudaFree(mystuff->d_ktab[i]);
  cpu_sieve_release();
  gpu_sieve_free(mystuff);
  close_log(mystuff);
}
