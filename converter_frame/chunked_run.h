// The chunked run: the input read in large blocks and cut into chunks of
// whole records, each chunk converted on a worker thread by the same loop
// over the lines as the sequential run, every chunk's output-file and
// console bytes written strictly in input order by one writer. It writes
// the same bytes as the sequential run on every stream, in memory fixed for
// the run: rings of slots for chunks as read and as converted, reused in
// sequence.
#ifndef CONVERTER_FRAME_CHUNKED_RUN_H_
#define CONVERTER_FRAME_CHUNKED_RUN_H_

#include <cstddef>
#include <memory>
#include <thread>

#include "converter_frame.h"

namespace converter {

// Input bytes read into a chunk slot at once in a real run.
inline constexpr std::size_t CHUNK_BLOCK_SIZE = 256 * 1024;
// The least block in which a line longer than a block can still be cut at
// a whole record.
inline constexpr std::size_t MIN_CHUNK_BLOCK_SIZE = MAX_LINE_BYTES + 1;
// Workers by default at most, and at most when the environment asks.
inline constexpr unsigned DEFAULT_MAX_WORKERS = 8;
inline constexpr unsigned MAX_WORKERS = 64;
// Sets the number of workers; 1 asks for the sequential run.
inline constexpr char WORKERS_VARIABLE[] = "CONVERTER_WORKERS";

// Workers for a run: `setting` (the variable's value, or null) when it is
// a whole number from 1 to MAX_WORKERS, otherwise the usable processors up
// to DEFAULT_MAX_WORKERS.
unsigned worker_count(const char* setting, unsigned processors);

class ChunkedRun {
 public:
  enum class Outcome { kNotStarted, kInputEnded, kReadFailed };

  // Everything a run with `workers` workers and blocks of `block_size`
  // bytes needs, allocated now and touched on a thread of its own until
  // run() or the destructor; null when the memory cannot be had. Fewer than
  // one worker or MIN_CHUNK_BLOCK_SIZE bytes count as that.
  static std::unique_ptr<ChunkedRun> create(unsigned workers, std::size_t block_size = CHUNK_BLOCK_SIZE);
  ~ChunkedRun();
  ChunkedRun(const ChunkedRun&) = delete;
  ChunkedRun& operator=(const ChunkedRun&) = delete;

  // Converts `input` to `output` and `console` exactly as convert_lines
  // would, and stops at once when `output` fails. kReadFailed when a read
  // failed (what came before it is converted); kNotStarted, with nothing
  // read or written, when no thread could be started. Once per object.
  Outcome run(ByteSource& input, OutputStream& console, OutputStream& output,
              const ConverterProfile& profile);

 private:
  struct Ring;
  explicit ChunkedRun(std::unique_ptr<Ring> ring);
  std::unique_ptr<Ring> ring_;
  std::thread toucher_;  // touches the ring's memory once, before the run
};

// The chunked run for the open input `input_fd`, allocated before the
// output is opened; null for the sequential run, which a console on the
// standard output needs (each progress line on the screen before its record
// is converted) and an input file of one block or less gets, as it does
// with one worker or when the ring cannot be had even for two.
std::unique_ptr<ChunkedRun> plan_chunked_run(int input_fd);

}  // namespace converter

#endif  // CONVERTER_FRAME_CHUNKED_RUN_H_
