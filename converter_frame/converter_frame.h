// The frame both converters share: command line, files, console, the loop
// over the input lines. A converter supplies only its texts and its record
// conversion.
#ifndef CONVERTER_FRAME_CONVERTER_FRAME_H_
#define CONVERTER_FRAME_CONVERTER_FRAME_H_

#include <cstddef>
#include <string_view>

#include "fields.h"
#include "line_reader.h"
#include "output_stream.h"
#include "text_format.h"

namespace converter {

// Writes one record for `line` (a whole line as read, its LF included when it
// has one, content up to its first NUL, COPY_SLACK readable bytes behind
// it). `first_field` points into the frame's FIRST_FIELD_BUFFER_SIZE buffer
// and holds `first_field_length` bytes and a NUL; the conversion may read and
// overwrite the whole buffer. Both views are valid only during the call.
using ConvertRecord = void (*)(std::string_view line, char* first_field,
                               std::size_t first_field_length, OutputStream& output);

// "The number of parameters is wrong", in Shift-JIS half-width katakana
// (spelled in bytes whatever the encoding of this file); the count follows.
inline constexpr char ARGUMENT_COUNT_MESSAGE[] =
    "\xCA\xDF\xD7\xD2\xC0\xC9\x20\xB6\xBD\xDE\xB6\xDE\x20\xC1\xB6\xDE\xB2\xCF\xBD\x2E\x20";

struct ConverterProfile {
  std::string_view usage_text;
  std::string_view start_banner;
  std::string_view end_banner;
  ConvertRecord convert_record;
  // What `--help` prints, and the name `--version` puts before the
  // project's version.
  std::string_view help_text;
  std::string_view version_name;
};

// The whole run: returns the process exit status, 0 after a complete
// conversion and 1 after any failure, whose message is on the error stream.
int run_converter(int argc, char** argv, const ConverterProfile& profile);

// The loop over the lines: a progress line on `console` and one record on
// `output` per line, until the input ends or `output` has failed.
void convert_lines(LineReader& reader, OutputStream& console, OutputStream& output,
                   const ConverterProfile& profile);

}  // namespace converter

#endif  // CONVERTER_FRAME_CONVERTER_FRAME_H_
