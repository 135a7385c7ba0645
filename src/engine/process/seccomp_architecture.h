#pragma once

#include <linux/audit.h>

// The architecture a seccomp filter of ours admits system calls of: a call of another
// (32-bit calls on a 64-bit kernel, the x32 ABI's numbers) is refused before any number
// is compared. QJBCONV_NO_SECCOMP_FILTER where this build knows no filter for the CPU.
namespace qjbconv::engine {
#if defined(__x86_64__)
inline constexpr unsigned kSeccompArchitecture = AUDIT_ARCH_X86_64;
inline constexpr unsigned kX32Bit = 0x40000000;  // system calls of the x32 ABI
#elif defined(__aarch64__)
inline constexpr unsigned kSeccompArchitecture = AUDIT_ARCH_AARCH64;
inline constexpr unsigned kX32Bit = 0;
#else
#define QJBCONV_NO_SECCOMP_FILTER
#endif
}  // namespace qjbconv::engine
