// Runs a fuzz target without libFuzzer: over the files and folders named on
// the command line, and over generated inputs biased toward the bytes that
// matter (--generate COUNT).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// A property that fails aborts inside the target, so coming back from this call means the input
// passed.
void run_one(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Returns how many inputs ran. A folder gives its regular files only: folders inside it are
// skipped, not descended into.
std::size_t replay_path(const std::filesystem::path& path) {
  if (std::filesystem::is_directory(path)) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (entry.is_regular_file()) count += replay_path(entry.path());
    }
    return count;
  }
  // Binary mode, since Windows text mode would turn CR LF into LF and stop at 0x1A, bytes the
  // targets must see.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    std::exit(2);
  }
  run_one(std::string(std::istreambuf_iterator<char>(in), {}));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--generate") == 0 && i + 1 < argc) {
      const long inputs = std::atol(argv[++i]);
      // The seed is fixed, so a failure under one count comes back on the next run, and a larger
      // count only adds inputs behind the same first ones.
      fuzzing::InputGenerator generator(0x5EED);
      for (long n = 0; n < inputs; ++n, ++count) run_one(generator.next());
    } else {
      count += replay_path(argv[i]);
    }
  }
  // Without this an empty folder or a count of 0 would pass for a successful replay.
  if (count == 0) {
    std::fprintf(stderr, "no inputs\n");
    return 2;
  }
  std::printf("%zu inputs replayed\n", count);
  return 0;
}
