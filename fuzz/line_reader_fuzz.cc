// The line reader on any bytes in any pattern of short reads.
#include <memory>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzing;
  const FuzzInput input = split_input(data, size);
  const std::vector<std::size_t> whole;
  const std::vector<std::string> expected = lines_of(input.text, whole);

  require(lines_of(input.text, input.read_sizes) == expected, "same lines whatever the read sizes");
  for (const std::string& line : expected) {
    require(line.size() <= converter::MAX_LINE_BYTES, "no line longer than the limit");
    const std::size_t lf = line.find('\n');
    require(lf == std::string::npos || lf + 1 == line.size(), "an LF only as the last byte");
  }

  // Nothing after a 0x1A.
  const std::size_t eof = input.text.find('\x1A');
  if (eof != std::string::npos) {
    require(lines_of(std::string_view(input.text).substr(0, eof), whole) == expected,
            "0x1A ends the input");
  }

  // Without CR, 0x1A and NUL, written lines read back as the same lines.
  if (input.text.find_first_of(std::string_view("\r\x1A\0", 3)) == std::string::npos) {
    StringSink sink;
    {
      auto out = std::make_unique<converter::OutputStream>(sink, false);
      for (const std::string& line : expected) out->write(line);
      require(out->flush(), "memory writes succeed");
    }
    require(lines_of(sink.bytes, input.read_sizes) == expected, "lines survive a round trip");
  }
  return 0;
}
