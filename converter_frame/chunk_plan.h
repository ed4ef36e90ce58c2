// How large a chunked run is: whether an input is chunked at all, on how
// many workers, in what blocks and with how many slots. The figures behind
// each choice, and the ones tried and dropped, are in docs/PERFORMANCE.md.
#ifndef CONVERTER_FRAME_CHUNK_PLAN_H_
#define CONVERTER_FRAME_CHUNK_PLAN_H_

#include <cstddef>
#include <memory>

#include "chunked_run.h"

namespace converter {

// Up to this size an input is converted faster record by record (still so
// at 2 MiB on 15 processors).
inline constexpr long long LARGEST_SEQUENTIAL_INPUT = 2 * 1024 * 1024;
// A worker for each begun WORKER_INPUT of a file, but at least
// SIZED_WORKERS (four took 0.79 of eight's time at 2.5 MiB).
inline constexpr long long WORKER_INPUT = 1024 * 1024;
inline constexpr unsigned SIZED_WORKERS = 4;
// Chunks for each worker, so that none waits long for the slowest.
inline constexpr std::size_t CHUNKS_PER_WORKER = 4;
// The most input in a chunk below LARGE_INPUT (512 KiB took a tenth longer
// at 20 MB), and from there on (a tenth less time at 40 and 200 MB).
inline constexpr std::size_t MEDIUM_CHUNK_BLOCK_SIZE = 256 * 1024;
inline constexpr std::size_t CHUNK_BLOCK_SIZE = 512 * 1024;
inline constexpr long long LARGE_INPUT = 32 * 1024 * 1024;
// Slots beyond one for each worker: a chunk read ahead of the workers and
// one converted ahead of the writer (four more took 3 to 10 % off 40 and
// 200 MB, but ten slots peak at 29.9 MiB on short lines with eight workers,
// so twelve would pass 32 MiB).
inline constexpr std::size_t SLOTS_AHEAD = 2;
// Workers by default at most, and at most when the environment asks.
inline constexpr unsigned DEFAULT_MAX_WORKERS = 8;
inline constexpr unsigned MAX_WORKERS = 64;
// Sets the number of workers; 1 asks for the sequential run.
inline constexpr char WORKERS_VARIABLE[] = "CONVERTER_WORKERS";
// Set to 1, the run says its plan on the error stream.
inline constexpr char SHOW_PLAN_VARIABLE[] = "CONVERTER_SHOW_PLAN";

// Workers for a run, 0 for the sequential run: `setting` (the variable's
// value, or null) when it is a whole number from 2 to MAX_WORKERS, and 0
// for 1; otherwise the usable processors up to DEFAULT_MAX_WORKERS, 0 on
// one, and one on two, where the writer converts beside it whenever it
// would wait and a second worker only takes the writer's processor time
// (two processors at 200 MB: 1.14 of cat's time against 1.25 with two
// workers, 1.39 against 1.38 on short lines).
unsigned worker_count(const char* setting, unsigned processors);

// The plan for a file of `input_size` bytes on at most `workers` workers:
// the size bounds the workers, sets the blocks, so that every worker gets a
// few chunks, and bounds the slots by the chunks there are. No workers (the
// sequential run) for none or a size up to LARGEST_SEQUENTIAL_INPUT.
ChunkPlan plan_chunks(long long input_size, unsigned workers);

// The chunked run for the open input `input_fd` and output `output_fd`,
// allocated by the plan that the input's size and the processors give;
// null for the sequential run. That one is taken where each progress line
// must be on the screen before its record is converted (a terminal), where
// the output shares the console's pipe or device (the bytes must interleave
// as they do record by record), for an input that is no regular file (a
// read of it may block, and the sequential run is the one that never waits
// on a read after the output has failed), for a small input, with no
// workers, and when the slots cannot be had even for one. `taken` receives
// the plan the run was made for.
std::unique_ptr<ChunkedRun> chunked_run_for(int input_fd, int output_fd, ChunkPlan& taken);

}  // namespace converter

#endif  // CONVERTER_FRAME_CHUNK_PLAN_H_
