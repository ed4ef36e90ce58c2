// The frame both converters share: command line, files, console, the loop
// over the input lines. A converter supplies only its texts and its record
// conversion.
#ifndef CONVERTER_FRAME_CONVERTER_FRAME_H_
#define CONVERTER_FRAME_CONVERTER_FRAME_H_

#include <cstddef>
#include <string_view>

#include "console_gate.h"
#include "fields.h"
#include "line_reader.h"
#include "line_splitter.h"
#include "output_stream.h"
#include "text_format.h"

namespace converter {

// Writes one record for `line`, a whole line as LineReader::read_line()
// delivered it (its LF included when it has one), whose first field is its
// first `first_field_length` bytes. The view is valid only during the call.
using ConvertRecord = void (*)(std::string_view line, std::size_t first_field_length,
                               OutputStream& output);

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

// The whole run, once per process: returns the process exit status, 0
// after a complete conversion and 1 after any failure, whose message is on
// the error stream. The memory of a chunked run is left to the process's
// end.
int run_converter(int argc, char** argv, const ConverterProfile& profile);

// The loop over the lines of `lines` (a LineReader or a LineSplitter): a
// progress line on `console` and one record on `output` per line, each
// marked in `ledger`, until the lines end or `output` has failed.
template <class Lines>
void convert_lines(Lines& lines, OutputStream& console, OutputStream& output,
                   const ConverterProfile& profile, RecordLedger& ledger);

}  // namespace converter

#endif  // CONVERTER_FRAME_CONVERTER_FRAME_H_
