// Helpers for the damage tests of readers of outside input: deterministic
// mutations of a valid artefact (bit flips, boundary values in 4- and 8-byte
// fields, cuts, duplicated and spliced regions), and a forked child with a
// limited address space in which the cases run, so that a crash or an
// unbounded allocation shows up as a failed case instead of taking the test
// program down. Header only, so that every folder's tests can use it.
#pragma once

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/SanitizerBuild.h"

#if TANDRO_ADDRESS_SANITIZER
#include <atomic>
#endif

namespace mutation {

// Offsets near these are damaged more often than the rest (record starts,
// page starts, header fields), so that thousands of cases reach every field.
struct Artefact {
  std::string bytes;
  std::vector<size_t> hotSpots;
};

inline size_t PickOffset(const Artefact& artefact, std::mt19937& random, size_t size) {
  if (size == 0) return 0;
  if (!artefact.hotSpots.empty() && random() % 2 == 0) {
    size_t spot = artefact.hotSpots[random() % artefact.hotSpots.size()];
    size_t offset = spot + random() % 300;
    if (offset < size) return offset;
  }
  return random() % size;
}

inline void PutValue(std::string* bytes, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width && offset + i < bytes->size(); i++)
    (*bytes)[offset + i] = static_cast<char>(value >> (8 * i));
}

// One damage of each kind; a case applies one to three of them.
enum Kind {
  kFlipBit,
  kOverwriteByte,
  kBoundary32,
  kBoundary64,
  kCut,
  kDuplicate,
  kSplice,
  kDelete,
  kKindCount
};

inline const uint64_t kBoundaryValues[] = {0,
                                           1,
                                           0x7f,
                                           0x80,
                                           0xff,
                                           0x7fff,
                                           0xffff,
                                           0x7fffffff,
                                           0x80000000,
                                           0xffffffff,
                                           0xfffffffe,
                                           0x100000000ull,
                                           0x7fffffffffffffffull,
                                           0x8000000000000000ull,
                                           0xffffffffffffffffull,
                                           4092,
                                           65536,
                                           65537,
                                           268,
                                           1024,
                                           4096};

inline void Damage(const Artefact& artefact, std::string* bytes, std::mt19937& random) {
  size_t size = bytes->size();
  if (size == 0) return;
  size_t at = PickOffset(artefact, random, size);
  uint64_t boundary =
      kBoundaryValues[random() % (sizeof(kBoundaryValues) / sizeof(kBoundaryValues[0]))];
  switch (static_cast<Kind>(random() % kKindCount)) {
    case kFlipBit:
      (*bytes)[at] = static_cast<char>((*bytes)[at] ^ (1 << (random() % 8)));
      break;
    case kOverwriteByte:
      (*bytes)[at] = static_cast<char>(boundary);
      break;
    case kBoundary32:
      PutValue(bytes, at, boundary, 4);
      break;
    case kBoundary64:
      PutValue(bytes, at, boundary, 8);
      break;
    case kCut:
      bytes->resize(at);
      break;
    case kDuplicate: {
      size_t length = std::min<size_t>(1 + random() % 600, size - at);
      bytes->insert(at, bytes->substr(at, length));
      break;
    }
    case kSplice: {
      size_t from = random() % size;
      size_t length = std::min<size_t>(1 + random() % 600, std::min(size - from, size - at));
      std::string piece = bytes->substr(from, length);
      bytes->replace(at, length, piece);
      break;
    }
    case kDelete:
      bytes->erase(at, std::min<size_t>(1 + random() % 300, size - at));
      break;
    case kKindCount:
      break;
  }
}

// The bytes of case `number`: the same for every run (its own fixed seed).
inline std::string Mutant(const Artefact& artefact, uint32_t number) {
  std::mt19937 random(0x7a4d0000u + number);
  std::string bytes = artefact.bytes;
  int damages = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < damages; i++) Damage(artefact, &bytes, random);
  return bytes;
}

// What became of a run of cases in the child.
struct Outcome {
  bool passed = false;
  long failedCase = -1;  // the case that failed, crashed or ran out of memory
  std::string what;      // how
};

// What the child tells the parent through a shared page.
struct SharedOutcome {
  long current;
  long failed;
  char what[512];
};

constexpr const char kBeyondTheLimit[] = "allocation beyond the memory limit";

#if TANDRO_ADDRESS_SANITIZER
// Under AddressSanitizer, which reserves terabytes of address space up front,
// the child's bound is on the heap in use instead: the allocation that takes
// it beyond the bound fails the case, as running out of address space does in
// the plain build. The hooks run inside the allocator, so they only count,
// copy and end the child.
struct HeapBound {
  static inline SharedOutcome* shared = nullptr;
  static inline size_t limit = 0;
  static inline std::atomic<size_t> inUse{0};

  static void Allocated(const volatile void* block, size_t size) {
    if (inUse.fetch_add(size) + size <= limit) return;
    shared->failed = shared->current;
    memcpy(shared->what, kBeyondTheLimit, sizeof(kBeyondTheLimit));
    _exit(1);
  }
  static void Freed(const volatile void* block) {
    inUse.fetch_sub(__sanitizer_get_allocated_size(block));
  }
};

inline void LimitMemory(SharedOutcome* shared, size_t memoryLimit) {
  HeapBound::shared = shared;
  HeapBound::limit = memoryLimit;
  HeapBound::inUse = __sanitizer_get_current_allocated_bytes();
  __sanitizer_install_malloc_and_free_hooks(HeapBound::Allocated, HeapBound::Freed);
}
#else
inline void LimitMemory(SharedOutcome*, size_t memoryLimit) {
  struct rlimit limit = {memoryLimit, memoryLimit};
  setrlimit(RLIMIT_AS, &limit);
}
#endif

// Runs runCase(0 … count-1) in a forked child whose address space is held
// to memoryLimit bytes (its heap, in AddressSanitizer builds). runCase
// returns "" when the case held, else what went wrong.
inline Outcome RunCasesBounded(uint32_t count, size_t memoryLimit,
                               const std::function<std::string(uint32_t)>& runCase) {
  void* map = mmap(nullptr, sizeof(SharedOutcome), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  Outcome outcome;
  if (map == MAP_FAILED) {
    outcome.what = "mmap failed";
    return outcome;
  }
  SharedOutcome* shared = static_cast<SharedOutcome*>(map);
  shared->current = -1;
  shared->failed = -1;
  shared->what[0] = '\0';
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    LimitMemory(shared, memoryLimit);
    for (uint32_t number = 0; number < count; number++) {
      shared->current = number;
      std::string failure;
      // The test framework would catch an escaping exception and go on
      // running other tests in this child: end the child here instead.
      try {
        failure = runCase(number);
      } catch (const std::bad_alloc&) {
        failure = kBeyondTheLimit;
      } catch (...) {
        failure = "exception";
      }
      if (!failure.empty()) {
        shared->failed = number;
        snprintf(shared->what, sizeof(shared->what), "%s", failure.c_str());
        _exit(1);
      }
    }
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    outcome.what = "fork or wait failed";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.passed = true;
  } else if (WIFEXITED(status) && shared->failed >= 0) {
    outcome.failedCase = shared->failed;
    outcome.what = shared->what;
  } else {
    outcome.failedCase = shared->current;
    outcome.what = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                       : "exited with " + std::to_string(WEXITSTATUS(status));
  }
  munmap(map, sizeof(SharedOutcome));
  return outcome;
}

}  // namespace mutation
