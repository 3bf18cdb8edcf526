// FuzzScratch: what every fuzz target shares. One scratch folder per process
// (below $TMPDIR, else /tmp) that holds the files a target writes for one
// input and is removed when the process ends; and the entry point that
// libFuzzer, or the corpus driver of the normal build, calls with each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

class FuzzScratch {
 public:
  // The process's scratch folder, made on first use; the process ends when
  // it cannot be made (nothing could be fuzzed without it).
  static FuzzScratch& Shared();

  const std::string& Path() const { return path_; }
  // path/relative, after making that folder (empty) when it is missing.
  std::string Folder(const std::string& relative) const;
  std::string File(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes the bytes to path/relative (created or truncated, mode 0600).
  // False when they could not all be written.
  bool WriteFile(const std::string& relative, const uint8_t* data, size_t size) const;
  // Removes everything inside the folder path/relative, first making
  // every folder below it searchable and writable (a restored tree may hold
  // folders that are not). The folder itself stays.
  void Empty(const std::string& relative) const;
  // Names of the entries of path/relative, sorted.
  std::string Listing(const std::string& relative) const;

  // Points the item store at path/relative (made when missing) for the
  // rest of the process.
  void UseAsItemStoreRoot(const std::string& relative) const;

  ~FuzzScratch();

 private:
  FuzzScratch();
  FuzzScratch(const FuzzScratch&) = delete;
  FuzzScratch& operator=(const FuzzScratch&) = delete;

  std::string path_;
};
