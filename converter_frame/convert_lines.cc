// The loop over the lines: one progress line and one record per line. The
// sequential run goes through it once, each worker of a chunked run once
// per chunk.
#include "converter_frame.h"
#include "messages.h"

namespace converter {

void convert_lines(LineReader& reader, OutputStream& console, OutputStream& output,
                   const ConverterProfile& profile) {
  for (std::string_view line; reader.read_line(line);) {
    const std::size_t n = span_to_separator(line);

    char* out = console.reserve(PROGRESS_PREFIX.size() + n + 1 + PROGRESS_SUFFIX.size() + 1);
    out = copy_text(out, PROGRESS_PREFIX);
    out = copy_short_piece(out, line.substr(0, n));
    out = copy_text(out, PROGRESS_SUFFIX);
    console.commit(out);
    console.end_write();

    profile.convert_record(line, n, output);
    if (output.failed()) return;
  }
}

}  // namespace converter
