// Whether this build runs under AddressSanitizer, which changes what the runtime
// allocates: exact buffer sizes (so that an access past one is reported) and deeper
// fiber stacks (its red zones make every frame larger).
#pragma once

namespace hostcuda {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

}  // namespace hostcuda
