// The loop over the lines: one progress line and one record per line. The
// sequential run goes through it once, each worker of a chunked run once
// per chunk.
#include "converter_frame.h"
#include "messages.h"

namespace converter {

template <class Lines>
void convert_lines(Lines& lines, OutputStream& console, OutputStream& output,
                   const ConverterProfile& profile, RecordLedger& ledger) {
  for (std::string_view line; lines.read_line(line);) {
    if (ledger.full()) {
      // Through the gate, which writes the output first where the console's
      // bytes need it: every mark so far is then behind both.
      console.flush();
      ledger.clear(console.position(), output.position());
    }
    const std::size_t n = span_to_separator(line);
    const std::uint64_t console_start = console.position();
    const std::uint64_t output_start = output.position();
    const std::uint64_t handed_on = output.handed_on();

    char* out = console.reserve(PROGRESS_PREFIX.size() + n + 1 + PROGRESS_SUFFIX.size() + 1);
    out = copy_text(out, PROGRESS_PREFIX);
    out = copy_short_piece(out, line.substr(0, n));
    out = copy_text(out, PROGRESS_SUFFIX);
    console.commit(out);
    console.end_write();

    profile.convert_record(line, n, output);
    // The output handed on its bytes during this record, a full block as a
    // rule (to the file, or to a chunked run's writer): the progress lines
    // of the records before this one follow at once. So the console's
    // buffer and the ledger hold about a block's records, and their pages
    // are few, while the output still leaves in whole blocks.
    if (output.handed_on() != handed_on && !output.failed()) {
      console.flush_before(console_start);
      ledger.clear(console_start, output_start);
    }
    ledger.mark(console.position(), output.position());
    if (output.failed()) return;
  }
}

template void convert_lines(LineReader&, OutputStream&, OutputStream&, const ConverterProfile&,
                            RecordLedger&);
template void convert_lines(LineSplitter&, OutputStream&, OutputStream&, const ConverterProfile&,
                            RecordLedger&);

}  // namespace converter
