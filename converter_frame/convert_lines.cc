// The loop over the lines: one progress line and one record per line. The
// sequential run goes through it once; each worker of a chunked run puts
// its chunk's records, and the writer takes their turns.
#include "converter_frame.h"
#include "messages.h"

namespace converter {

void put_record(std::string_view line, TextBuffer& console, TextBuffer& output, const ConverterProfile& profile) {
  const std::size_t n = span_to_separator(line);
  char* out = console.reserve(PROGRESS_PREFIX.size() + n + 1 + PROGRESS_SUFFIX.size() + 1);
  out = copy_text(out, PROGRESS_PREFIX);
  out = copy_short_piece(out, line.substr(0, n));
  out = copy_text(out, PROGRESS_SUFFIX);
  console.commit(out);
  console.end_write();
  profile.convert_record(line, n, output);
}

void convert_lines(LineReader& lines, OutputStream& console, OutputStream& output,
                   const ConverterProfile& profile, RecordLedger& ledger) {
  for (std::string_view line; lines.read_line(line);) {
    if (!take_record_turn(console, output, ledger, [&] { put_record(line, console, output, profile); })) return;
  }
}

}  // namespace converter
