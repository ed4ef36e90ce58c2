/*
 * Decides whether an input is converted in chunks and allocates the run if so. The worker count,
 * from the environment or the processors, goes with the file size into a plan, and the run is
 * created from that plan. Null means the sequential run, and the caller's plan is then left
 * untouched.
 */
#include "chunk_plan.h"

#include <algorithm>
#include <cstdlib>

#include "platform.h"

namespace converter {

unsigned worker_count(const char* setting, unsigned processors) {
  if (setting != nullptr && *setting != '\0') {
    unsigned value = 0;
    const char* digit = setting;
    // Stops once the value passes MAX_WORKERS, so a long number cannot overflow: "650" ends at 65
    // with its 0 unread. That, "0" and "8x" all fall through to the processor count.
    for (; *digit >= '0' && *digit <= '9' && value <= MAX_WORKERS; ++digit) {
      value = value * 10 + static_cast<unsigned>(*digit - '0');
    }
    if (*digit == '\0' && value >= 1 && value <= MAX_WORKERS) return value == 1 ? 0 : value;
  }
  if (processors < 2) return 0;
  if (processors == 2) return 1;
  return processors < DEFAULT_MAX_WORKERS ? processors : DEFAULT_MAX_WORKERS;
}

ChunkPlan plan_chunks(long long input_size, unsigned workers) {
  ChunkPlan plan;
  if (workers < 1 || input_size <= LARGEST_SEQUENTIAL_INPUT) return plan;
  const auto size = static_cast<unsigned long long>(input_size);
  const unsigned long long sized =
      std::max<unsigned long long>((size + WORKER_INPUT - 1) / WORKER_INPUT, SIZED_WORKERS);
  if (workers > sized) workers = static_cast<unsigned>(sized);
  // A quarter of each worker's share, on a page boundary: 128 KiB or more.
  constexpr unsigned long long kPage = IO_BUFFER_ALIGNMENT;
  // For 20 MiB and 8 workers a share is 640 KiB, cut to 256 KiB below; that gives 81 chunks and 10
  // slots.
  unsigned long long block = (size / (workers * CHUNKS_PER_WORKER) + kPage - 1) / kPage * kPage;
  const std::size_t most = input_size < LARGE_INPUT ? MEDIUM_CHUNK_BLOCK_SIZE : CHUNK_BLOCK_SIZE;
  if (block > most) block = most;
  // The chunk that meets the input's end may hold only the tail.
  const unsigned long long chunks = size / block + 1;
  plan.workers = chunks < workers ? static_cast<unsigned>(chunks) : workers;
  plan.slots = static_cast<std::size_t>(std::min<unsigned long long>(chunks, plan.workers + SLOTS_AHEAD));
  plan.block_size = static_cast<std::size_t>(block);
  return plan;
}

std::unique_ptr<ChunkedRun> chunked_run_for(int input_fd, int output_fd, ChunkPlan& taken) {
#ifdef __EMSCRIPTEN__
  // WebAssembly here runs on one thread: record by record, always.
  (void)input_fd;
  (void)output_fd;
  (void)taken;
  return nullptr;
#else
  if (platform::is_terminal(platform::STANDARD_OUTPUT) || platform::shares_standard_output(output_fd)) {
    return nullptr;
  }
  const long long size = platform::regular_file_size(input_fd);
  if (size < 0) return nullptr;
  for (unsigned workers = worker_count(std::getenv(WORKERS_VARIABLE), platform::usable_processors());
       workers > 0;) {
    const ChunkPlan plan = plan_chunks(size, workers);
    if (plan.workers < 1) return nullptr;
    if (std::unique_ptr<ChunkedRun> run = ChunkedRun::create(plan)) {
      taken = plan;
      return run;
    }
    // Too little memory: plan again with half the workers, hence fewer slots. Halving the planned
    // count, which the size may have lowered, avoids repeating the same plan; 1 becomes 0 and ends
    // the loop.
    workers = plan.workers / 2;
  }
  return nullptr;
#endif
}

}  // namespace converter
