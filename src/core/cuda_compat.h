// Calls the program makes that newer CUDA toolkits no longer offer under their old
// names, mapped onto the current ones (CUDA build only).
#pragma once

#include <cuda_runtime.h>

#if CUDART_VERSION >= 13000
inline cudaError_t cudaThreadSynchronize() { return cudaDeviceSynchronize(); }
inline cudaError_t cudaThreadSetCacheConfig(cudaFuncCache config) { return cudaDeviceSetCacheConfig(config); }
#endif

// Core and memory clock in kHz (the properties record lost these fields in CUDA 13).
inline void device_clock_rates(int device, const cudaDeviceProp* prop, int* core_khz, int* memory_khz) {
#if CUDART_VERSION >= 13000
  (void)prop;
  *core_khz = 0;
  *memory_khz = 0;
  cudaDeviceGetAttribute(core_khz, cudaDevAttrClockRate, device);
  cudaDeviceGetAttribute(memory_khz, cudaDevAttrMemoryClockRate, device);
#else
  (void)device;
  *core_khz = prop->clockRate;
  *memory_khz = prop->memoryClockRate;
#endif
}
