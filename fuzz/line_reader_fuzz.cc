// The line reader on any bytes in any pattern of short reads, against the
// plain reader.
#include <memory>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzing;
  const FuzzInput input = split_input(data, size);
  const std::vector<std::string> expected = plain::lines(input.text);
  require(lines_of(input.text, input.read_sizes) == expected, "the plain reader's lines");
  require(lines_of(input.text, {}) == expected, "the plain reader's lines, read whole");

  // Written, the lines take their CR LF form, and read back as the same
  // lines where nothing in them changes on the way (a CR, 0x1A or NUL would).
  StringSink sink;
  {
    auto out = std::make_unique<converter::OwningOutputStream>(sink, false);
    for (const std::string& line : expected) out->write(line);
    require(out->flush(), "memory writes succeed");
  }
  std::string text;
  for (const std::string& line : expected) text += line;
  const std::string difference =
      converter::testing::difference("the lines as written", sink.bytes, plain::as_written(text));
  require(difference.empty(), difference.c_str());
  if (input.text.find_first_of(std::string_view("\r\x1A\0", 3)) == std::string::npos) {
    require(lines_of(sink.bytes, input.read_sizes) == expected, "lines survive a round trip");
  }
  return 0;
}
