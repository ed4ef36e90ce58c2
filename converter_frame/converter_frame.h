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

class SlotBuffer;

// What a chunked run's worker does once its slot's buffers or ledger may
// have no room for the next record: hands the batch to the writer, which
// takes its turns, and begins the next batch in the same slot; false to
// stop.
class BatchEnd {
 public:
  virtual bool hand_over() = 0;

 protected:
  ~BatchEnd() = default;
};

// A deliverable's loops over the lines of `lines`, its conversion inlined
// (record_loop.h): a progress line on `console` and a record on `output`
// per line, each marked in `ledger`, until the lines end. `sequential`:
// the sequential run's, each record's turn taken at once, until `output`
// fails. `batches`: a chunked run's worker's or writer's, which hands its
// records over in batches through `end`.
struct RecordLoops {
  void (*sequential)(LineReader& lines, OutputStream& console, OutputStream& output, RecordLedger& ledger);
  void (*batches)(LineReader& lines, SlotBuffer& console, SlotBuffer& output, RecordLedger& ledger,
                  BatchEnd& end);
};

struct ConverterProfile {
  std::string_view usage_text;
  std::string_view start_banner;
  std::string_view end_banner;
  RecordLoops record_loops;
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

// The profile's loop, as the sequential run takes it.
inline void convert_lines(LineReader& lines, OutputStream& console, OutputStream& output,
                          const ConverterProfile& profile, RecordLedger& ledger) {
  profile.record_loops.sequential(lines, console, output, ledger);
}

// Where one record's turn began, between begin_record_turn() and
// end_record_turn().
struct RecordTurn {
  std::uint64_t console_start;
  std::uint64_t output_start;
  std::uint64_t handed_on;
};

inline RecordTurn begin_record_turn(OutputStream& console, OutputStream& output, RecordLedger& ledger) {
  if (ledger.full()) {
    // Through the gate, which writes the output first where the console's
    // bytes need it: every mark so far is then behind both.
    console.flush();
    ledger.clear(console.position(), output.position());
  }
  return {console.position(), output.position(), output.handed_on()};
}

// False once `output` has failed.
inline bool end_record_turn(const RecordTurn& turn, OutputStream& console, OutputStream& output,
                            RecordLedger& ledger) {
  // The output handed on a block during this record (or the gate made it
  // flush): the progress lines of the records before this one follow at
  // once. So the console's buffer and the ledger hold about a block's
  // records, and their pages are few, while the output still leaves in
  // whole blocks.
  if (output.handed_on() != turn.handed_on && !output.failed()) {
    console.flush_before(turn.console_start);
    ledger.clear(turn.console_start, turn.output_start);
  }
  ledger.mark(console.position(), output.position());
  return !output.failed();
}

// One record's turn in the loop over the lines, its bytes put by `put`:
// the console held behind the output through `ledger`. False once `output`
// has failed. The chunked run's writer takes each record's turn here too,
// with the bytes a worker made, so that both runs write alike.
template <class Put>
bool take_record_turn(OutputStream& console, OutputStream& output, RecordLedger& ledger, Put&& put) {
  const RecordTurn turn = begin_record_turn(console, output, ledger);
  put();
  return end_record_turn(turn, console, output, ledger);
}

}  // namespace converter

#endif  // CONVERTER_FRAME_CONVERTER_FRAME_H_
