// The loop over the lines, with a deliverable's conversion as its
// parameter: each block's bytes scanned once for the records' ends and
// their fields' separators, and each line's progress line and record put
// straight into the console's and the output's buffers. The kernels' level
// is chosen once, for a whole run of the loop.
//
// A Conversion has
//   template <class Kernels> static void convert(const ScannedLine& line,
//       std::size_t first_field_length, OutputStream& output);
// which writes the record of `line`, whose first field is its first
// `first_field_length` bytes, by the level's kernels.
#ifndef CONVERTER_FRAME_RECORD_LOOP_H_
#define CONVERTER_FRAME_RECORD_LOOP_H_

#include <cstddef>
#include <string_view>

#include "converter_frame.h"
#include "kernels.h"
#include "line_reader.h"
#include "line_splitter.h"
#include "messages.h"
#include "output_stream.h"

namespace converter {
namespace record_loop {

// One line's progress line on `console`, then its record on `output`.
template <class Conversion, class Kernels>
[[gnu::always_inline]] inline void put_record(const ScannedLine& line, OutputStream& console, OutputStream& output) {
  const std::size_t n = line.find_separator(0);
  char* out = console.reserve(PROGRESS_PREFIX.size() + n + 1 + PROGRESS_SUFFIX.size() + 1);
  out = copy_text(out, PROGRESS_PREFIX);
  out = Kernels::copy_field(out, line.text.substr(0, n));
  out = copy_text(out, PROGRESS_SUFFIX);
  console.commit(out);
  console.end_write();
  Conversion::template convert<Kernels>(line, n, output);
}

// V8 optimizes a WebAssembly function for its next call, never in the
// middle of one: there each record is a call of its own, so that all but
// the first few run optimized. Elsewhere the loop is one function.
#ifdef __EMSCRIPTEN__
#define CONVERTER_RECORD_STEP [[gnu::noinline]]
#else
#define CONVERTER_RECORD_STEP [[gnu::always_inline]] inline
#endif

// The next line's progress line and record, in their turn; false once the
// lines have ended, `output` has failed or the batches stop.
template <class Conversion, class Kernels>
CONVERTER_RECORD_STEP bool next_record(LineReader& lines, OutputStream& console,
                                       OutputStream& output, RecordLedger& ledger, BatchEnd* batches) {
  ScannedLine line;
  if (!lines.read_line<Kernels>(line)) return false;
  if (batches == nullptr) {
    const RecordTurn turn = begin_record_turn(console, output, ledger);
    put_record<Conversion, Kernels>(line, console, output);
    return end_record_turn(turn, console, output, ledger);
  }
  // A batch ends where a stream may have no room for the record.
  if (ledger.full() || output.room() <= OutputStream::MAX_RESERVE || console.room() <= OutputStream::MAX_RESERVE) {
    if (!batches->hand_over()) return false;
  }
  put_record<Conversion, Kernels>(line, console, output);
  ledger.mark(console.position(), output.position());
  return true;
}

template <class Conversion, class Kernels>
[[gnu::always_inline]] inline void run(LineReader& lines, OutputStream& console, OutputStream& output,
                                       RecordLedger& ledger, BatchEnd* batches) {
  while (next_record<Conversion, Kernels>(lines, console, output, ledger, batches)) {
  }
}

// Each level in a function of its own, so that the choice between them
// costs a test and a jump for each run of the loop.
template <class Conversion>
[[gnu::noinline]] void run_chunks(LineReader& lines, OutputStream& console, OutputStream& output,
                                  RecordLedger& ledger, BatchEnd* batches) {
  run<Conversion, ChunkKernels>(lines, console, output, ledger, batches);
}

#ifdef CONVERTER_WIDE_CHUNKS
template <class Conversion>
[[gnu::noinline]] CONVERTER_WIDE void run_wide(LineReader& lines, OutputStream& console, OutputStream& output,
                                               RecordLedger& ledger, BatchEnd* batches) {
  run<Conversion, WideKernels>(lines, console, output, ledger, batches);
}
#endif

}  // namespace record_loop

// The ConvertLines of a Conversion, at the widest level the processor runs.
template <class Conversion>
void convert_lines_by(LineReader& lines, OutputStream& console, OutputStream& output, RecordLedger& ledger,
                      BatchEnd* batches) {
#ifdef CONVERTER_WIDE_CHUNKS
  if (kernel_level() == KernelLevel::kWide) {
    return record_loop::run_wide<Conversion>(lines, console, output, ledger, batches);
  }
#endif
  record_loop::run_chunks<Conversion>(lines, console, output, ledger, batches);
}

}  // namespace converter

#endif  // CONVERTER_FRAME_RECORD_LOOP_H_
