// The one device of the host runtime, its properties and the version queries.
// The device is this machine: one multiprocessor per usable hardware thread.
#include <cstdio>
#include <cstring>

#include "hostcuda/errors.h"
#include "hostcuda/worker_pool.h"
#include "platform/platform.h"

namespace {

// Reported as both the runtime and the driver version, so a caller that compares the two finds
// them equal.
constexpr int runtime_version = 12050;
// No portable source for the memory clock and width: a dual-channel DDR4-3200 system.
constexpr int assumed_memory_khz = 1600000;
constexpr int assumed_memory_bus_bits = 128;
constexpr int fallback_core_khz = 2000000;

// Highest core clock the system reports in kHz, or 0.
int core_clock_khz() {
  // This file already holds kHz, so the value is returned unscaled. A missing file, unreadable
  // text or a value of 0 or less falls through to /proc/cpuinfo.
  if (FILE* f = fopen("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "rb")) {
    long khz = 0;
    bool ok = fscanf(f, "%ld", &khz) == 1;
    fclose(f);
    if (ok && khz > 0) return static_cast<int>(khz);
  }
  // /proc/cpuinfo lists a clock per processor, which may be the momentary one, so the largest is
  // kept. It stays 0 if the file is missing or has no such line.
  double best_mhz = 0;
  if (FILE* f = fopen("/proc/cpuinfo", "rb")) {
    char line[512];
    while (fgets(line, sizeof line, f)) {
      double mhz;
      if (strncmp(line, "cpu MHz", 7) == 0) {
        // The padding before the colon varies, so parsing starts after it: "cpu MHz : 3600.000"
        // gives 3600.0, returned as 3600000 kHz.
        const char* colon = strchr(line, ':');
        if (colon && sscanf(colon + 1, "%lf", &mhz) == 1 && mhz > best_mhz) best_mhz = mhz;
      }
    }
    fclose(f);
  }
  return best_mhz > 0 ? static_cast<int>(best_mhz * 1000.0) : 0;
}

// A platform answer of 0 becomes 4 GiB. The shift is done in size_t because 4 << 30 overflows a
// 32-bit int.
size_t physical_memory_bytes() {
  const uint64_t bytes = platform_physical_memory_bytes();
  return bytes > 0 ? static_cast<size_t>(bytes) : size_t{4} << 30;
}

// Device 0 is the only valid index; any other, negative ones included, is recorded as an error.
cudaError_t check_device(int device) {
  return device == 0 ? cudaSuccess : hostcuda::record_error(cudaErrorInvalidDevice);
}

}  // namespace

cudaError_t cudaRuntimeGetVersion(int* version) {
  if (version == nullptr) return hostcuda::record_error(cudaErrorInvalidValue);
  *version = runtime_version;
  return cudaSuccess;
}

cudaError_t cudaDriverGetVersion(int* version) {
  if (version == nullptr) return hostcuda::record_error(cudaErrorInvalidValue);
  *version = runtime_version;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return hostcuda::record_error(cudaErrorInvalidValue);
  *count = 1;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) { return check_device(device); }

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (prop == nullptr) return hostcuda::record_error(cudaErrorInvalidValue);
  // check_device has already recorded the error, so it is returned without recording it again.
  // Neither failure path writes to prop.
  if (check_device(device) != cudaSuccess) return cudaErrorInvalidDevice;
  // Fields not assigned below read as zero.
  memset(prop, 0, sizeof *prop);
  const unsigned threads = hostcuda::worker_thread_count();
  snprintf(prop->name, sizeof prop->name, "host CPU (%u threads)", threads);
  prop->totalGlobalMem = physical_memory_bytes();
  prop->sharedMemPerBlock = hostcuda::max_shared_bytes_per_block;
  prop->sharedMemPerMultiprocessor = 102400;
  prop->maxThreadsPerBlock = 1024;
  prop->major = 8;
  prop->minor = 9;
  prop->multiProcessorCount = static_cast<int>(threads);
  int core_khz = core_clock_khz();
  prop->clockRate = core_khz > 0 ? core_khz : fallback_core_khz;
  prop->memoryClockRate = assumed_memory_khz;
  prop->memoryBusWidth = assumed_memory_bus_bits;
  return cudaSuccess;
}

// These settings are accepted and ignored, whatever their argument.
cudaError_t cudaSetDeviceFlags(unsigned int) { return cudaSuccess; }
cudaError_t cudaThreadSetCacheConfig(cudaFuncCache) { return cudaSuccess; }
cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache) { return cudaSuccess; }
