// One record conversion through the frame's loop on any bytes read in any
// sizes, against the plain statement of the whole run: the output file's
// bytes and the progress lines' bytes, each byte for byte. Built once per
// converter, with CONVERTER_PROFILE naming its profile and PLAIN_RECORD its
// plain record.
#include "fuzz_input.h"
#include CONVERTER_HEADER

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzing;
  const FuzzInput input = split_input(data, size);
  const std::string difference = converter::testing::difference_from_plain(
      CONVERTER_PROFILE, PLAIN_RECORD, input.text, input.read_sizes);
  require(difference.empty(), difference.c_str());
  return 0;
}
