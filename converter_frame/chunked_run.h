// The chunked run: the input cut into chunks of whole records, each chunk
// read and its records put on a worker thread as the sequential run puts
// them, and their turns in the loop over the lines taken strictly in input
// order by one writer (batch_writer.h), which converts chunks itself where
// it would wait. So it issues the very writes of the sequential run on
// every stream, failures included, in memory fixed for the run: a ring of
// slots, each for a chunk as converted, reused in sequence.
// chunked_run_turns.h says who waits for what.
#ifndef CONVERTER_FRAME_CHUNKED_RUN_H_
#define CONVERTER_FRAME_CHUNKED_RUN_H_

#include <cstddef>
#include <memory>

#include "converter_frame.h"

namespace converter {

// The least block in which a line longer than a block can still be cut at
// a whole record.
inline constexpr std::size_t MIN_CHUNK_BLOCK_SIZE = MAX_LINE_BYTES + 1;

// How a chunked run is laid out; chunk_plan.h chooses it.
struct ChunkPlan {
  unsigned workers = 0;  // 0: the sequential run is the better one
  std::size_t block_size = 0;  // the most input in a chunk
  std::size_t slots = 0;  // chunks in flight at most
};

class ChunkedRun {
 public:
  enum class Outcome { kNotStarted, kInputEnded, kReadFailed, kOutputFailed };

  // Everything a run by `plan` needs, allocated now and touched by whoever
  // first uses it; null when the memory cannot be had. A plan of fewer
  // than one worker or slot, or of blocks below MIN_CHUNK_BLOCK_SIZE, is
  // raised to those.
  static std::unique_ptr<ChunkedRun> create(const ChunkPlan& plan);
  // A run started and never written is stopped, its threads waited for.
  ~ChunkedRun();
  ChunkedRun(const ChunkedRun&) = delete;
  ChunkedRun& operator=(const ChunkedRun&) = delete;

  // Begins to read `input` and convert it by `profile`, chunks ahead of
  // the writer as far as the ring holds them; nothing is written before
  // write(). False, with nothing read, when the first worker or the
  // reader cannot be started. Once per object.
  bool start(PositionalSource& input, const ConverterProfile& profile);
  // Writes the started run to `output` and `console`, the console held
  // behind the output by `ledger` (its gate's), with the very writes that
  // convert_lines would issue: the same sizes, to the same stream, in the
  // same order, a failed write included, after which it stops at once
  // (kOutputFailed). So for any console; one that flushes each write gets
  // a write for each record, as from convert_lines, and is better served by
  // the sequential run, which shows each progress line before its record
  // is converted. kReadFailed when a read failed (what came before it
  // is converted); kNotStarted, writing nothing, unless start() returned
  // true. Every thread has ended when it returns.
  Outcome write(OutputStream& console, OutputStream& output, RecordLedger& ledger);
  // Both at once; kNotStarted, with nothing read or written, when start()
  // fails.
  Outcome run(PositionalSource& input, OutputStream& console, OutputStream& output, RecordLedger& ledger,
              const ConverterProfile& profile) {
    return start(input, profile) ? write(console, output, ledger) : Outcome::kNotStarted;
  }

 private:
  // The slots, the threads and their turns.
  struct Pipeline;
  explicit ChunkedRun(std::unique_ptr<Pipeline> pipeline);
  // Ends every wait and waits for every thread started.
  void stop();
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_CHUNKED_RUN_H_
