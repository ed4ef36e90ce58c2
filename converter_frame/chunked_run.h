// The chunked run: the input read in blocks and cut into chunks of whole
// records, each chunk converted on a worker thread by the same loop over
// the lines as the sequential run, every chunk's output-file and console
// bytes written strictly in input order by one writer. It writes the same
// bytes as the sequential run on every stream, failures included, in memory
// fixed for the run: a ring of slots, each for a chunk as read and as
// converted, reused in sequence. chunked_run_turns.h says who waits for
// what.
#ifndef CONVERTER_FRAME_CHUNKED_RUN_H_
#define CONVERTER_FRAME_CHUNKED_RUN_H_

#include <cstddef>
#include <memory>

#include "converter_frame.h"

namespace converter {

// Input bytes read into a slot at once at most, and first where the
// input's size is unknown.
inline constexpr std::size_t CHUNK_BLOCK_SIZE = 512 * 1024;
inline constexpr std::size_t SMALL_CHUNK_BLOCK_SIZE = 32 * 1024;
// The most for an input below LARGE_INPUT, where the run's start and end,
// which wait for the first and last chunk, count more than the hand-overs
// that larger blocks save (measured: 512 KiB took a tenth longer at 20 MB,
// and a tenth less time at 40 and 200 MB).
inline constexpr std::size_t MEDIUM_CHUNK_BLOCK_SIZE = 256 * 1024;
inline constexpr long long LARGE_INPUT = 32 * 1024 * 1024;
// Up to this size an input is converted faster record by record: threads,
// their wakes and the ring's pages cost more than they save (measured: even
// at 2 MiB, on a machine of 15 processors).
inline constexpr long long LEAST_CHUNKED_INPUT = 2 * 1024 * 1024;
// Above it, a worker for each WORKER_INPUT of a file, rounded up, and at
// least SIZED_WORKERS, as far as the workers asked for go: each worker
// costs its thread and its wake-ups, and four keep ahead of the writer
// (measured: four took 0.79 to 0.96 of eight's time from 2.5 to 4 MiB,
// three 0.88 to 1.18; six the same as eight at 6 MiB; fewer than eight
// were slower from 8 MiB on).
inline constexpr long long WORKER_INPUT = 1024 * 1024;
inline constexpr unsigned SIZED_WORKERS = 4;
// The least block in which a line longer than a block can still be cut at
// a whole record.
inline constexpr std::size_t MIN_CHUNK_BLOCK_SIZE = MAX_LINE_BYTES + 1;
// Slots beyond one for each worker: a chunk read ahead of the workers and
// one converted ahead of the writer. Each costs its pages at first use: on
// two processors the ring of eight more took a tenth longer, and once the
// ring filled while the old output is emptied, more slots measured better
// at 200 MB in one set of runs and worse at 4 MiB in another. Four more
// took 3 to 10 % off 40 and 200 MB, but then an input of short lines, whose
// output and progress fill a slot's streams, peaks above 32 MiB with eight
// workers: ten slots of the largest blocks are what that bound allows.
inline constexpr std::size_t SLOTS_AHEAD = 2;
// Workers by default at most, and at most when the environment asks.
inline constexpr unsigned DEFAULT_MAX_WORKERS = 8;
inline constexpr unsigned MAX_WORKERS = 64;
// Sets the number of workers; 1 asks for the sequential run.
inline constexpr char WORKERS_VARIABLE[] = "CONVERTER_WORKERS";

// Workers for a run: `setting` (the variable's value, or null) when it is
// a whole number from 1 to MAX_WORKERS, otherwise the usable processors up
// to DEFAULT_MAX_WORKERS. On two processors two workers beside the reader
// and the writer keep both converting; one worker measured better in some
// sets of runs and worse in others.
unsigned worker_count(const char* setting, unsigned processors);

// How a chunked run is laid out.
struct ChunkPlan {
  unsigned workers = 0;  // 0 or 1: the sequential run is the better one
  std::size_t block_size = CHUNK_BLOCK_SIZE;  // the most read into a slot
  // The first chunk's block; each next one is twice the one before, up to
  // block_size.
  std::size_t first_block = CHUNK_BLOCK_SIZE;
  std::size_t slots = 0;  // chunks in flight at most
};

// The plan for an input of `input_size` bytes, or of a size not known
// before it is read (negative), on at most `workers` workers. A known size
// bounds the workers, sets the blocks, so that every worker gets a few
// chunks, and bounds the slots by the chunks there are; an unknown one
// starts small and grows to the full ring. The programs hand the chunked
// run regular files only, whose size is known; any other source may be of
// either kind.
ChunkPlan plan_chunks(long long input_size, unsigned workers);

class ChunkedRun {
 public:
  enum class Outcome { kNotStarted, kInputEnded, kReadFailed, kOutputFailed };

  // Everything a run by `plan` needs, allocated now and touched by whoever
  // first uses it; null when the memory cannot be had. Fewer than one
  // worker or slot, or blocks below MIN_CHUNK_BLOCK_SIZE, count as that.
  static std::unique_ptr<ChunkedRun> create(const ChunkPlan& plan);
  // A run started and never written is stopped, its threads waited for.
  ~ChunkedRun();
  ChunkedRun(const ChunkedRun&) = delete;
  ChunkedRun& operator=(const ChunkedRun&) = delete;

  // Begins to read `input` and convert it by `profile`, chunks ahead of
  // the writer as far as the ring holds them; nothing is written before
  // write(). False, with nothing read, when the first worker or the
  // reader cannot be started. Once per object.
  bool start(ByteSource& input, const ConverterProfile& profile);
  // Writes the started run to `output` and `console` exactly as
  // convert_lines would with `console` behind a ConsoleGate, and stops at
  // once when `output` fails (kOutputFailed: `console` then ends at the cut
  // the gate would make). kReadFailed when a read failed (what came before
  // it is converted); kNotStarted, writing nothing, unless start()
  // returned true. Every thread has ended when it returns.
  Outcome write(OutputStream& console, OutputStream& output);
  // Both at once; kNotStarted, with nothing read or written, when start()
  // fails.
  Outcome run(ByteSource& input, OutputStream& console, OutputStream& output,
              const ConverterProfile& profile) {
    return start(input, profile) ? write(console, output) : Outcome::kNotStarted;
  }

 private:
  struct Ring;
  explicit ChunkedRun(std::unique_ptr<Ring> ring);
  // Ends every wait and waits for every thread started.
  void stop();
  std::unique_ptr<Ring> ring_;
};

// The chunked run for the open input `input_fd` and output `output_fd`;
// null for the sequential run. That one is taken where each progress line
// must be on the screen before its record is converted (a terminal), where
// the output shares the console's pipe or device (the bytes must interleave
// as they do record by record), for an input that is no regular file (a
// read of it may block, and the sequential run is the one that never waits
// on a read after the output has failed), for a small input, with one
// worker, and when the ring cannot be had even for two.
std::unique_ptr<ChunkedRun> plan_chunked_run(int input_fd, int output_fd);

}  // namespace converter

#endif  // CONVERTER_FRAME_CHUNKED_RUN_H_
