// The corpus driver: runs a fuzz target over every file of the folders (or
// the files) named on its command line, in name order, the way libFuzzer
// runs a seed corpus, but built with the project's own compiler and without
// libFuzzer. CTest runs each target over its seed corpus with it, so the
// targets keep building and their seeds keep running. Fails when there is
// no input at all (a corpus folder that went missing).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzScratch.h"

namespace {

std::vector<std::string> InputsOf(const char* argument) {
  std::vector<std::string> inputs;
  std::error_code error;
  if (std::filesystem::is_directory(argument, error)) {
    for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
      if (entry.is_regular_file(error)) inputs.push_back(entry.path().string());
    }
    std::sort(inputs.begin(), inputs.end());
  } else if (std::filesystem::is_regular_file(argument, error)) {
    inputs.push_back(argument);
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 0;
  for (int i = 1; i < argc; i++) {
    std::vector<std::string> inputs = InputsOf(argv[i]);
    if (inputs.empty()) fprintf(stderr, "no input in %s\n", argv[i]);
    for (const std::string& input : inputs) {
      std::ifstream file(input, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
      if (!file.good() && !file.eof()) {
        fprintf(stderr, "cannot read %s\n", input.c_str());
        return 1;
      }
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      count++;
    }
  }
  printf("%zu inputs ran\n", count);
  return count > 0 ? 0 : 1;
}
