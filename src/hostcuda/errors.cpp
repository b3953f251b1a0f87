// Last-error bookkeeping and the error texts of the host runtime.
#include "hostcuda/errors.h"

namespace {
// One copy per host thread: a failure recorded on one thread is not seen by cudaGetLastError on
// another.
thread_local cudaError_t last_error = cudaSuccess;
}  // namespace

cudaError_t hostcuda::record_error(cudaError_t error) {
  // A success does not erase an earlier failure, while a later failure replaces it: invalid value,
  // success, not ready leaves not ready.
  if (error != cudaSuccess) last_error = error;
  return error;
}

cudaError_t cudaGetLastError() {
  // Reading also resets, so a second call in a row returns cudaSuccess.
  cudaError_t error = last_error;
  last_error = cudaSuccess;
  return error;
}

// Unlike cudaGetLastError, this leaves the error in place for the next reader.
cudaError_t cudaPeekAtLastError() { return last_error; }

const char* cudaGetErrorString(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInitializationError: return "initialization error";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidDevicePointer: return "invalid device pointer";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
    case cudaErrorNotReady: return "device not ready";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    case cudaErrorUnknown: return "unknown error";
  }
  // Reached by a value that matches no case above, such as an integer cast to the enum.
  return "unrecognized error code";
}
