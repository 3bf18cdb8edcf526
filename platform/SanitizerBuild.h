// Whether this build runs under AddressSanitizer (g++ and clang say it in
// different ways). Tests that bound a program's address space or resident
// size use it: the sanitizer reserves terabytes of shadow address space up
// front and keeps freed memory in quarantine, so those bounds are kept
// another way, or wider, there.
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
