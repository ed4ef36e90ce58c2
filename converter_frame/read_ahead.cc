#include "read_ahead.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "chunk_plan.h"
#include "chunked_run_turns.h"
#include "line_splitter.h"
#include "platform.h"

namespace converter {
namespace {

// A read-ahead whose reader may still wait in a read, left to the
// process's end. Volatile, so that the store stays: leak checkers then see
// it kept, not lost.
ReadAhead* volatile left_running = nullptr;

struct AlignedDelete {
  void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{IO_BUFFER_ALIGNMENT}); }
};

}  // namespace

// The blocks go round as a chunked run's chunks do, block s in slot
// s % BLOCKS: the reader takes the reader's turns, the run's thread takes
// each block and releases its slot.
struct ReadAhead::Ring {
  struct Block {
    std::size_t size = 0;
    bool last = false;    // no read follows this one
    bool failed = false;  // ... because it failed
  };

  explicit Ring(ByteSource& source)
      : input(source),
        turns(BLOCKS),
        memory(static_cast<char*>(
            ::operator new[](RING_BYTES, std::align_val_t{IO_BUFFER_ALIGNMENT}, std::nothrow))) {}

  bool allocated() const { return turns.allocated() && memory; }
  char* bytes_of(std::uint64_t block) { return memory.get() + block % BLOCKS * BLOCK_SIZE; }
  Block& block_of(std::uint64_t block) { return blocks[block % BLOCKS]; }

  void read_blocks();

  ByteSource& input;
  ChunkTurns turns;
  Block blocks[BLOCKS];
  const std::unique_ptr<char[], AlignedDelete> memory;
  std::thread reader;

  // The run's thread's own.
  std::uint64_t held = 0;      // the block it holds, or held last
  bool holding = false;        // a block taken and not all handed on
  std::size_t at = 0;          // in that block, the next byte to hand on
  bool took_last = false;      // the block it holds or held is the last
  Status end = Status::kEnd;   // once the last block is handed on
};

// One read for each block, whatever it gives, so that a terminal's line or
// a writer's few bytes go on at once. Behind the input's end, a 0x1A or a
// failed read it reads no more, as the line reader would not.
void ReadAhead::Ring::read_blocks() {
  for (std::uint64_t next = 0;; ++next) {
    if (!turns.reader_waits_for_slot(next)) return;
    Block& block = block_of(next);
    char* const bytes = bytes_of(next);
    const Result got = input.read(bytes, BLOCK_SIZE);
    block.size = got.status == Status::kData ? got.bytes : 0;
    block.failed = got.status == Status::kError;
    block.last = block.size == 0 || before_end_of_input(bytes, block.size) < block.size;
    turns.chunk_read(next, block.last);
    if (block.last) return;
  }
}

ReadAhead::ReadAhead(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}

ReadAhead::~ReadAhead() {
  ring_->turns.stop();
  if (ring_->reader.joinable()) ring_->reader.join();
}

std::unique_ptr<ReadAhead> ReadAhead::start(ByteSource& input) {
  std::unique_ptr<Ring> ring(new (std::nothrow) Ring(input));
  if (!ring || !ring->allocated()) return nullptr;
  std::unique_ptr<ReadAhead> ahead(new (std::nothrow) ReadAhead(std::move(ring)));
  if (!ahead) return nullptr;
  Ring& started = *ahead->ring_;
  // Without a thread the run reads for itself.
  if (!start_thread(started.reader, [&started] { started.read_blocks(); })) return nullptr;
  return ahead;
}

ByteSource::Result ReadAhead::read(char* buffer, std::size_t capacity) {
  Ring& ring = *ring_;
  if (!ring.holding) {
    if (ring.took_last || !ring.turns.take_chunk(&ring.held)) return {ring.end, 0};
    ring.holding = true;
    ring.at = 0;
    const Ring::Block& block = ring.block_of(ring.held);
    ring.took_last = block.last;
    if (block.last && block.failed) ring.end = Status::kError;
  }
  const Ring::Block& block = ring.block_of(ring.held);
  const std::size_t left = block.size - ring.at;
  const std::size_t n = capacity < left ? capacity : left;
  if (n > 0) std::memcpy(buffer, ring.bytes_of(ring.held) + ring.at, n);
  ring.at += n;
  if (ring.at == block.size) {
    ring.holding = false;
    // The reader is done with the last one's slot.
    if (!block.last) ring.turns.release_slot(ring.held);
  }
  if (n == 0) return {ring.end, 0};
  return {Status::kData, n};
}

bool ReadAhead::stop_and_may_close_input() {
  ring_->turns.stop();
  return ring_->took_last;
}

std::unique_ptr<ReadAhead> read_ahead_for(int input_fd, ByteSource& input) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  (void)input_fd;
  (void)input;
  return nullptr;
#else
  if (platform::regular_file_size(input_fd) >= 0) return nullptr;
  if (worker_count(std::getenv(WORKERS_VARIABLE), platform::usable_processors()) == 0) return nullptr;
  return ReadAhead::start(input);
#endif
}

bool SequentialInput::stop_and_may_close_input() {
  if (!ahead_ || ahead_->stop_and_may_close_input()) return true;
  left_running = ahead_.release();
  return false;
}

}  // namespace converter
