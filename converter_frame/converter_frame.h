// The frame both converters share: command line, files, console, the loop
// over the input lines. A converter supplies only its texts and its record
// conversion.
#ifndef CONVERTER_FRAME_CONVERTER_FRAME_H_
#define CONVERTER_FRAME_CONVERTER_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console_gate.h"
#include "fields.h"
#include "line_reader.h"
#include "line_splitter.h"
#include "output_stream.h"
#include "text_buffer.h"
#include "text_format.h"

namespace converter {

// Writes one record for `line`, a whole line as LineReader::read_line()
// delivered it (its LF included when it has one), whose first field is its
// first `first_field_length` bytes. The view is valid only during the call.
using ConvertRecord = void (*)(std::string_view line, std::size_t first_field_length, TextBuffer& output);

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

// The loop over the lines of `lines`: a progress line on `console` and one
// record on `output` per line, each marked in `ledger`, until the lines end
// or `output` has failed.
void convert_lines(LineReader& lines, OutputStream& console, OutputStream& output,
                   const ConverterProfile& profile, RecordLedger& ledger);

// One line's progress line on `console`, then its record on `output`.
void put_record(std::string_view line, TextBuffer& console, TextBuffer& output, const ConverterProfile& profile);

// One record's turn in the loop over the lines, its bytes put by `put`:
// the console held behind the output through `ledger`. False once `output`
// has failed. The chunked run's writer takes each record's turn here too,
// with the bytes a worker made, so that both runs write alike.
template <class Put>
bool take_record_turn(OutputStream& console, OutputStream& output, RecordLedger& ledger, Put&& put) {
  if (ledger.full()) {
    // Through the gate, which writes the output first where the console's
    // bytes need it: every mark so far is then behind both.
    console.flush();
    ledger.clear(console.position(), output.position());
  }
  const std::uint64_t console_start = console.position();
  const std::uint64_t output_start = output.position();
  const std::uint64_t handed_on = output.handed_on();
  put();
  // The output handed on a block during this record (or the gate made it
  // flush): the progress lines of the records before this one follow at
  // once. So the console's buffer and the ledger hold about a block's
  // records, and their pages are few, while the output still leaves in
  // whole blocks.
  if (output.handed_on() != handed_on && !output.failed()) {
    console.flush_before(console_start);
    ledger.clear(console_start, output_start);
  }
  ledger.mark(console.position(), output.position());
  return !output.failed();
}

}  // namespace converter

#endif  // CONVERTER_FRAME_CONVERTER_FRAME_H_
