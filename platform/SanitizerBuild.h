// Whether this build runs under AddressSanitizer (g++ and clang say it in
// different ways), and the sanitizer allocator's interface. Tests that bound
// a program's address space or resident size use them: the sanitizer
// reserves terabytes of shadow address space up front and keeps freed memory
// in quarantine, so those bounds are kept another way there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TANDRO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TANDRO_ADDRESS_SANITIZER 1
#endif
#endif

#if !defined(TANDRO_ADDRESS_SANITIZER)
#define TANDRO_ADDRESS_SANITIZER 0
#endif

inline constexpr bool kAddressSanitizerBuild = TANDRO_ADDRESS_SANITIZER != 0;

#if TANDRO_ADDRESS_SANITIZER
#include <cstddef>

// The sanitizer allocator's own interface (g++ installs no header for it).
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* block);
size_t __sanitizer_get_current_allocated_bytes(void);
int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, size_t),
                                              void (*freed)(const volatile void*));
void __sanitizer_purge_allocator(void);
}
#endif

// Gives what the program freed back to the system, as the plain build's
// allocator does with large blocks by itself: under AddressSanitizer it
// empties the quarantine, which holds freed blocks to catch late uses.
inline void ReleaseFreedMemory() {
#if TANDRO_ADDRESS_SANITIZER
  __sanitizer_purge_allocator();
#endif
}
