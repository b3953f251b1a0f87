// Start-up steps from the log file to the buffers, and the shutdown.
#include "app/startup.h"

#include <cstdlib>
#include <ctime>

#include "core/version.h"
#include "core/witness_layout.h"
#include "gpusieve/gpusieve.h"
#include "kernels/host_arithmetic.h"
#include "output/console.h"
#include "sieve/cpu_sieve.h"

// Brings the program from an unopened log to a checked CUDA device with its buffers allocated, and
// releases it all again at the end. The log stream is handed to the console printer first, so the
// messages of the later steps reach the log as well. Device selection stores the launch size in
// the device context, and the buffer allocation takes its table size from there, so the two must
// run in that order. The checks and the allocation print their own error and return nonzero,
// leaving it to the caller to end the program. Shutdown walks the same stream counts as the
// allocation.
void open_log(const run_settings& settings) {
  FILE* log_stream = nullptr;
  if (settings.log_file[0] != '\0') log_stream = fopen(settings.log_file, "ab");
  console_set_log_stream(log_stream);
}

void close_log() {
  FILE* log_stream = console_log_stream();
  if (log_stream != nullptr) {
    // The printer lets go of the stream before it is closed, so a later message cannot write to a
    // closed file. A second call finds a null stream and does nothing.
    console_set_log_stream(nullptr);
    fclose(log_stream);
  }
}

void print_banner(const run_settings& settings) {
  console_log_printf("zorfel v%s (%dbit built)\n\n", ZORFEL_VERSION, 64);
  if (settings.verbosity >= 1) {
    console_log_printf("Compiletime options\n");
    console_log_printf("  THREADS_PER_BLOCK         %d\n", THREADS_PER_BLOCK);
    console_log_printf("  SIEVE_SIZE_LIMIT          %dkiB\n", SIEVE_SIZE_LIMIT);
    console_log_printf("  SIEVE_SIZE                %dbits\n", SIEVE_SIZE);
    console_log_printf("  SIEVE_SPLIT               %d\n", SIEVE_SPLIT);
    console_log_printf("  MORE_CLASSES              enabled\n");
  }
}

int check_cuda_versions(const run_settings& settings) {
  const int toolkit = ZORFEL_CUDA_TOOLKIT_VERSION;
  // Both start at 0, so a driver query that stores nothing ends in the "no NVIDIA driver" verdict.
  int runtime = 0, driver = 0;
  if (settings.verbosity >= 1) {
    console_log_printf("\nCUDA version info\n");
    console_log_printf("  binary compiled for CUDA  %d.%d\n", toolkit / 1000, toolkit % 100);
  }
  cudaRuntimeGetVersion(&runtime);
  if (settings.verbosity >= 1) console_log_printf("  CUDA runtime version      %d.%d\n", runtime / 1000, runtime % 100);
  cudaDriverGetVersion(&driver);
  if (settings.verbosity >= 1) console_log_printf("  CUDA driver version       %d.%d\n", driver / 1000, driver % 100);
  return cuda_versions_verdict(toolkit, runtime, driver);
}

int cuda_versions_verdict(int toolkit, int runtime, int driver) {
  // The runtime reports driver version 0 when no NVIDIA driver is installed at all;
  // asking to update it would send the user looking for the wrong thing.
  if (driver == 0) {
    console_log_printf("ERROR: no NVIDIA driver found\n");
    return 1;
  }
  // The driver may be newer than the toolkit, but the runtime below must equal it. With toolkit
  // 12040, driver 12020 fails here, while driver 12060 passes and then needs runtime 12040. If
  // both are wrong, only the driver error is printed.
  if (driver < toolkit) {
    console_log_printf(
        "ERROR: current CUDA driver version is lower than the CUDA toolkit version used during compile!\n");
    console_log_printf("       Please update your graphics driver.\n");
    return 1;
  }
  if (runtime != toolkit) {
    console_log_printf("ERROR: CUDA runtime version must match the CUDA toolkit version used during compile!\n");
    return 1;
  }
  return 0;
}

void print_cuda_error_line() {
  // Reading the error also resets it to cudaSuccess, so call this directly after the failed call;
  // a second call prints nothing for the same failure.
  cudaError_t error = cudaGetLastError();
  if (error != cudaSuccess)
    console_log_printf("  cudaGetLastError() returned %d: %s\n", static_cast<int>(error), cudaGetErrorString(error));
}

namespace {

// CUDA cores per multiprocessor for the compute capabilities the report knows; 0 otherwise.
int cores_per_multiprocessor(int major, int minor) {
  if (major == 1) return 8;
  if (major == 2 && minor == 0) return 32;
  if (major == 2 && minor == 1) return 48;
  if (major == 3) return 192;
  if (major == 5) return 128;
  // Any other capability, such as 2.2 or 7.5, gives 0, and the device report then leaves out both
  // core lines.
  return 0;
}

}  // namespace

// Doubling keeps the result a multiple of THREADS_PER_BLOCK. With 20 multiprocessors, blocks of
// 256 and a limit of 1048576, t starts at 5120 and stops at 655360, because 1310720 would exceed
// the limit. A starting value already above half the limit is returned unchanged, even when it
// exceeds the limit itself. The count must be positive, as 0 would never grow.
int threads_per_grid_for(int multiprocessors, int threads_per_grid_max) {
  long long t = static_cast<long long>(multiprocessors) * THREADS_PER_BLOCK;
  while (2 * t <= threads_per_grid_max) t *= 2;
  return static_cast<int>(t);
}

int select_device(const run_settings& settings, device_context* device, int device_number) {
  if (cudaSetDevice(device_number) != cudaSuccess) {
    console_log_printf("cudaSetDevice(%d) failed\n", device_number);
    print_cuda_error_line();
    return 1;
  }
  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, device_number);
  device->cc_major = prop.major;
  device->cc_minor = prop.minor;
  device->shared_mem_per_mp = static_cast<int>(prop.sharedMemPerMultiprocessor);

  // An empty name skips the selection call. A rejected name only causes a warning, and start-up
  // goes on.
  const bool arithmetic_known = settings.host_arithmetic[0] == '\0' || select_host_arithmetic(settings.host_arithmetic);
  if (!arithmetic_known) console_log_printf("WARNING: HostArithmetic must be auto or gpu, using auto\n");
  if (settings.verbosity >= 1) {
    int core_khz = 0, memory_khz = 0;
    device_clock_rates(device_number, &prop, &core_khz, &memory_khz);
    console_log_printf("\nCUDA device info\n");
    console_log_printf("  name                      %s\n", prop.name);
    console_log_printf("  compute capability        %d.%d\n", prop.major, prop.minor);
    console_log_printf("  max threads per block     %d\n", prop.maxThreadsPerBlock);
    console_log_printf("  max shared memory per MP  %d byte\n", static_cast<int>(prop.sharedMemPerMultiprocessor));
    console_log_printf("  number of multiprocessors %d\n", prop.multiProcessorCount);
    int cores = cores_per_multiprocessor(prop.major, prop.minor);
    if (cores > 0) {
      console_log_printf("  CUDA cores per MP         %d\n", cores);
      console_log_printf("  CUDA cores - total        %d\n", cores * prop.multiProcessorCount);
    }
    console_log_printf("  clock rate (CUDA cores)   %dMHz\n", core_khz / 1000);
    console_log_printf("  memory clock rate:        %dMHz\n", memory_khz / 1000);
    console_log_printf("  memory bus width:         %d bit\n", prop.memoryBusWidth);
    if (const char* arithmetic = host_arithmetic_description(host_arithmetic_in_use()))
      console_log_printf("  host arithmetic           %s\n", arithmetic);
  }

  // The fatal checks follow the report, so the user can see the properties of a device that is
  // refused.
  if (prop.major == 1 && prop.minor == 0) {
    console_log_printf("Sorry, devices with compute capability 1.0 are not supported!\n");
    return 1;
  }
  if (prop.maxThreadsPerBlock < THREADS_PER_BLOCK) {
    console_log_printf("\nERROR: THREADS_PER_BLOCK > deviceinfo.maxThreadsPerBlock\n");
    return 1;
  }

  // With this flag a host thread waiting for the device blocks instead of spinning on a CPU core.
  cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync);

  if (settings.verbosity >= 1) console_log_printf("\nAutomatic parameters\n");
  device->threads_per_grid = threads_per_grid_for(prop.multiProcessorCount, settings.threads_per_grid_max);
  if (settings.verbosity >= 1) console_log_printf("  threads per grid          %d\n", device->threads_per_grid);
  if (device->threads_per_grid % THREADS_PER_BLOCK != 0) {
    console_log_printf("ERROR: mystuff.threads_per_grid is _NOT_ a multiple of THREADS_PER_BLOCK\n");
    return 1;
  }
  return 0;
}

void draw_random_selftest_offset(const run_settings& settings, stage_record* stage) {
  srand(static_cast<unsigned int>(time(nullptr)));
  // The offset lies in 0..24999999, or in a smaller range where RAND_MAX is lower. The seed counts
  // whole seconds, so two starts within the same second draw the same offset.
  stage->random_selftest_offset = rand() % 25000000;
  if (settings.verbosity >= 2) console_log_printf("  random selftest offset    %d\n", stage->random_selftest_offset);
}

// Returns at the first failure and keeps what was already allocated, so the caller has to end the
// program.
int allocate_buffers(const run_settings& settings, device_context* device) {
  // One unsigned int per candidate: 655360 threads per grid give tables of 2621440 bytes.
  const size_t table_bytes = static_cast<size_t>(device->threads_per_grid) * sizeof(unsigned int);
  for (int i = 0; i < settings.num_streams; i++) {
    if (cudaStreamCreate(&device->stream[i]) != cudaSuccess) {
      console_log_printf("ERROR: cudaStreamCreate() failed for stream %d\n", i);
      print_cuda_error_line();
      return 1;
    }
  }
  // There are cpu_streams more host tables than streams; only the first num_streams indexes also
  // have a device table and a stream.
  for (int i = 0; i < settings.num_streams + settings.cpu_streams; i++) {
    if (cudaHostAlloc(&device->h_ktab[i], table_bytes, cudaHostAllocDefault) != cudaSuccess) {
      console_log_printf("ERROR: cudaHostAlloc(h_ktab[%d]) failed\n", i);
      print_cuda_error_line();
      return 1;
    }
  }
  for (int i = 0; i < settings.num_streams; i++) {
    if (cudaMalloc(&device->d_ktab[i], table_bytes) != cudaSuccess) {
      console_log_printf("ERROR: cudaMalloc(d_ktab1[%d]) failed\n", i);
      print_cuda_error_line();
      return 1;
    }
  }
  if (cudaHostAlloc(&device->h_RES, RESULT_BYTES, cudaHostAllocDefault) != cudaSuccess) {
    console_log_printf("ERROR: cudaHostAlloc(h_RES) failed\n");
    print_cuda_error_line();
    return 1;
  }
  if (cudaMalloc(&device->d_RES, RESULT_BYTES) != cudaSuccess) {
    console_log_printf("ERROR: cudaMalloc(d_RES) failed\n");
    print_cuda_error_line();
    return 1;
  }
  // The device half is not attempted when the host half fails, and one message covers both.
  if (cudaHostAlloc(&device->h_witnesses, WITNESS_BYTES, cudaHostAllocDefault) != cudaSuccess ||
      cudaMalloc(&device->d_witnesses, WITNESS_BYTES) != cudaSuccess) {
    console_log_printf("ERROR: allocating the witness region failed\n");
    print_cuda_error_line();
    return 1;
  }
  return 0;
}

// Needs the num_streams and cpu_streams values that allocate_buffers() saw, since they bound the
// loops. The pointers are not cleared, so it must run only once.
void shutdown(const run_settings& settings, device_context* device) {
  for (int i = 0; i < settings.num_streams; i++) cudaStreamDestroy(device->stream[i]);
  cudaFree(device->d_RES);
  cudaFreeHost(device->h_RES);
  cudaFree(device->d_witnesses);
  cudaFreeHost(device->h_witnesses);
  // Memory from cudaHostAlloc() is page-locked and has to go back through cudaFreeHost(), not
  // free().
  for (int i = 0; i < settings.num_streams + settings.cpu_streams; i++) cudaFreeHost(device->h_ktab[i]);
  for (int i = 0; i < settings.num_streams; i++) cudaFree(device->d_ktab[i]);
  cpu_sieve_release();
  gpu_sieve_free(*device);
  // The log closes last, so anything printed during the release can still reach it.
  close_log();
}
