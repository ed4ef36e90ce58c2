#include "batch_writer.h"

#include <algorithm>
#include <cstdint>

#include "converter_frame.h"
#include "lent_bytes.h"

namespace converter {

bool BatchWriter::write(const RecordBatch& batch) {
  // The batch's bytes are lent to the streams for the call: they hand them
  // on from where they lie and copy only what is left of them at its end.
  LentBytes console_bytes(console_, batch.console);
  LentBytes output_bytes(output_, batch.output);
  const RecordLedger::Mark* const marks = batch.marks;
  const std::uint64_t console_base = console_.position();
  const std::uint64_t output_base = output_.position();
  const bool each_write_flushes = console_.flushes_each_write();
  RecordLedger::Mark done{0, 0};  // where the records taken end
  for (std::size_t next = 0; next < batch.records;) {
    // The next event: the first record whose progress line or output fills
    // its stream's block, or that finds the ledger full.
    const std::uint64_t console_fills = console_.block_end();
    const std::uint64_t output_fills = output_.block_end();
    const RecordLedger::Mark* const from = marks + next;
    const RecordLedger::Mark* const until =
        each_write_flushes ? from : marks + std::min(batch.records, next + (ledger_.capacity() - ledger_.size()));
    const RecordLedger::Mark* const event = std::partition_point(from, until, [&](const RecordLedger::Mark& m) {
      return console_base + m.console < console_fills && output_base + m.output < output_fills;
    });
    if (event != from) {
      const RecordLedger::Mark last = event[-1];
      console_bytes.take(last.console - done.console);
      output_bytes.take(last.output - done.output);
      for (const RecordLedger::Mark* m = from; m != event; ++m) {
        ledger_.mark(console_base + m->console, output_base + m->output);
      }
      done = last;
      next = static_cast<std::size_t>(event - marks);
    }
    if (next == batch.records) break;
    const RecordLedger::Mark mark = marks[next];
    const bool going_on = take_record_turn(console_, output_, ledger_, [&] {
      console_bytes.take(mark.console - done.console);
      console_.end_write();
      output_bytes.take(mark.output - done.output);
    });
    if (!going_on) return false;
    done = mark;
    ++next;
  }
  return true;
}

}  // namespace converter
