// The chunked run against the sequential one on any bytes, with tiny
// blocks, a few workers, few slots, any read sizes and an output file that
// may fill: the same
// output file, the same console bytes, the same end, for both conversions.
#include <chrono>

#include "bracket_conversion.h"
#include "fuzz_input.h"
#include "marker_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzing;
  using converter::testing::run_chunked;
  using converter::testing::run_sequential;
  const FuzzInput input = split_input(data, size);
  // The first read size also picks the block and the workers, and an odd
  // number of read sizes makes the read after the last byte fail, so that
  // the fuzzer steers all of them.
  const std::size_t pick = input.read_sizes.empty() ? 0 : input.read_sizes.front() % 256;
  const std::size_t block = converter::MIN_CHUNK_BLOCK_SIZE + pick * 12;
  const converter::ChunkPlan plan{1 + static_cast<unsigned>(pick % 4), pick % 2 == 1 ? block : 4 * block,
                                  2 + pick % 5};
  const bool fail_at_end = input.read_sizes.size() % 2 == 1;
  // Now and then a file that takes only part of the output.
  const std::size_t output_limit = pick % 3 == 0 ? input.text.size() * (pick % 7) / 4 : std::string::npos;
  // Now and then a slow first read, behind which the writer converts the
  // chunks that follow, and may fill their slots.
  const std::chrono::microseconds stall(pick % 8 == 5 ? 500 : 0);

  for (const converter::ConverterProfile* profile : {&molken::PROFILE, &flombic::PROFILE}) {
    ChunkedSource whole(input.text, {}, fail_at_end);
    ChunkedSource pieces(input.text, input.read_sizes, fail_at_end, stall);
    require(run_chunked(*profile, pieces, plan, output_limit) == run_sequential(*profile, whole, output_limit),
            "the chunked run writes what the sequential run writes");
  }
  return 0;
}
