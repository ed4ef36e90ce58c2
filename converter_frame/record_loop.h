// The loop over the lines, with a deliverable's conversion as its
// parameter: each block's bytes scanned once for the records' ends and
// their fields' separators, and each line's progress line and record put
// straight into the console's and the output's buffers. The kernels' level
// is chosen once, for a whole run of the loop.
//
// A Conversion has
//   template <class Kernels> static void convert(const ScannedLine& line,
//       std::size_t first_field_length, TextBuffer& output);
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
#include "slot_buffer.h"
#include "text_buffer.h"

namespace converter {
namespace record_loop {

// One line's progress line on `console`, then its record on `output`.
template <class Conversion, class Kernels>
[[gnu::always_inline]] inline void put_record(const ScannedLine& line, TextBuffer& console, TextBuffer& output) {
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
// lines have ended or `output` has failed.
template <class Conversion, class Kernels>
CONVERTER_RECORD_STEP bool next_record(LineReader& lines, OutputStream& console, OutputStream& output,
                                       RecordLedger& ledger) {
  ScannedLine line;
  if (!lines.read_line<Kernels>(line)) return false;
  const RecordTurn turn = begin_record_turn(console, output, ledger);
  put_record<Conversion, Kernels>(line, console, output);
  return end_record_turn(turn, console, output, ledger);
}

// The same into a batch, which `end` hands over where the next record may
// not fit; false once the lines have ended or `end` stops.
template <class Conversion, class Kernels>
CONVERTER_RECORD_STEP bool next_record(LineReader& lines, SlotBuffer& console, SlotBuffer& output,
                                       RecordLedger& ledger, BatchEnd& end) {
  ScannedLine line;
  if (!lines.read_line<Kernels>(line)) return false;
  if (ledger.full() || output.room() <= SlotBuffer::MAX_RESERVE || console.room() <= SlotBuffer::MAX_RESERVE) {
    if (!end.hand_over()) return false;
  }
  put_record<Conversion, Kernels>(line, console, output);
  ledger.mark(console.position(), output.position());
  return true;
}

template <class Conversion, class Kernels, class... Streams>
[[gnu::always_inline]] inline void run(LineReader& lines, Streams&... streams) {
  while (next_record<Conversion, Kernels>(lines, streams...)) {
  }
}

// Each level in a function of its own, so that the choice between them
// costs a test and a jump for each run of the loop.
template <class Conversion, class... Streams>
[[gnu::noinline]] void run_chunks(LineReader& lines, Streams&... streams) {
  run<Conversion, ChunkKernels>(lines, streams...);
}

#ifdef CONVERTER_WIDE_CHUNKS
template <class Conversion, class... Streams>
[[gnu::noinline]] CONVERTER_WIDE void run_wide(LineReader& lines, Streams&... streams) {
  run<Conversion, WideKernels>(lines, streams...);
}
#endif

// At the widest level the processor runs.
template <class Conversion, class... Streams>
void run_widest(LineReader& lines, Streams&... streams) {
#ifdef CONVERTER_WIDE_CHUNKS
  if (kernel_level() == KernelLevel::kWide) return run_wide<Conversion>(lines, streams...);
#endif
  run_chunks<Conversion>(lines, streams...);
}

template <class Conversion>
void sequential(LineReader& lines, OutputStream& console, OutputStream& output, RecordLedger& ledger) {
  run_widest<Conversion>(lines, console, output, ledger);
}

template <class Conversion>
void batches(LineReader& lines, SlotBuffer& console, SlotBuffer& output, RecordLedger& ledger, BatchEnd& end) {
  run_widest<Conversion>(lines, console, output, ledger, end);
}

}  // namespace record_loop

// The loops of a Conversion.
template <class Conversion>
inline constexpr RecordLoops LOOPS_OF = {record_loop::sequential<Conversion>, record_loop::batches<Conversion>};

}  // namespace converter

#endif  // CONVERTER_FRAME_RECORD_LOOP_H_
