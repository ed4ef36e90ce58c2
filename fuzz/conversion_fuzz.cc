// One record conversion, fed through the frame's loop on arbitrary bytes.
// Built once per converter, with CONVERTER_PROFILE naming its profile.
#include <memory>

#include "fuzz_input.h"
#include CONVERTER_HEADER

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzing;
  const FuzzInput input = split_input(data, size);

  ChunkedSource source(input.text, input.read_sizes);
  StringSink console_sink, output_sink;
  {
    auto reader = std::make_unique<converter::LineReader>(source);
    auto console = std::make_unique<converter::OutputStream>(console_sink, false);
    auto output = std::make_unique<converter::OutputStream>(output_sink, false);
    converter::convert_lines(*reader, *console, *output, CONVERTER_PROFILE);
    require(output->flush() && console->flush(), "memory writes succeed");
  }

  std::size_t bound = 0;
  std::size_t lines = 0;
  for (const std::string& line : lines_of(input.text, {})) {
    bound += CONVERTER_RECORD_BOUND(line);
    ++lines;
  }
  require(output_sink.bytes.size() <= bound, "output bounded by the input");
  // One progress line per record: ESC [1A, the field, 20 blanks, CR LF.
  require(console_sink.bytes.size() >= lines * 26, "a progress line per record");
  return 0;
}
