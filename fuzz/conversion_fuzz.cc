// One record conversion through the frame's loop on any bytes read in any
// sizes, against the plain statement of the whole run: the output file's
// bytes and the progress lines' bytes, each byte for byte. Built once per
// converter, with CONVERTER_PROFILE naming its profile and PLAIN_RECORD its
// plain record.
#include "fuzz_input.h"
#include "plain_reference.h"
#include CONVERTER_HEADER

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzing;
  const FuzzInput input = split_input(data, size);
  const converter::testing::FrameRun run =
      converter::testing::run_frame(CONVERTER_PROFILE, input.text, input.read_sizes);
  const plain::Run expected = plain::run(PLAIN_RECORD, input.text);
  require_same(run.output, expected.output, "the output file");
  require_same(run.console, expected.console, "the progress lines");
  return 0;
}
