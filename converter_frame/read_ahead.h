// Reading ahead of the sequential run, for an input whose reads may wait
// (a pipe, a FIFO, a terminal): a thread of its own reads it into a small
// ring of fixed blocks while the run's thread converts the blocks before.
// Everything else stays on the run's thread, the console's bytes and their
// order among them. After a failed write that thread never waits on the
// reader: a reader in a read that waits for ever is ended by the process's
// end. chunked_run_turns.h says who waits for what.
#ifndef CONVERTER_FRAME_READ_AHEAD_H_
#define CONVERTER_FRAME_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "line_reader.h"

namespace converter {

class ReadAhead : public ByteSource {
 public:
  // Two blocks: the reader fills one while the run's thread takes the
  // other, in the line reader's reads of 64 KiB. Each block handed back
  // wakes the reader, so blocks of 256 KiB: measured at 200 MB through a
  // pipe on two processors, four blocks of 64 KiB took 6200 context
  // switches and 1.80 times a cat's time, two of 256 KiB 1500 and 1.68,
  // the same as four of 256 KiB (1.70) in half the memory; the file read
  // record by record took 1.73, and the pipe without read-ahead 1.97.
  static constexpr std::size_t BLOCK_SIZE = 256 * 1024;
  static constexpr std::size_t BLOCKS = 2;
  // The most read from the input and not yet handed on: after a failed
  // write the input may have lost that much more than without it.
  static constexpr std::size_t RING_BYTES = BLOCKS * BLOCK_SIZE;

  // Begins to read `input` ahead; null, with nothing read, when the memory
  // or the thread cannot be had.
  static std::unique_ptr<ReadAhead> start(ByteSource& input);
  // Stops the reader and waits for it: only where no read of it can wait
  // for ever. One that may is left to the process's end (SequentialInput).
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // What the input gave, in its order, and its end or failure after the
  // last byte; waits only while the reader has nothing new. Asked, as the
  // line reader asks, for a byte at least. Once stopped, the end.
  Result read(char* buffer, std::size_t capacity) override;

  // The run reads no more: the reader ends at its next turn. True when it
  // has made its last read of the input, which may then be closed; false
  // when it may still be in one, which may never return, so that the input
  // must stay open until the process ends. Never waits.
  bool stop_and_may_close_input();

 private:
  struct Ring;
  explicit ReadAhead(std::unique_ptr<Ring> ring);
  std::unique_ptr<Ring> ring_;
};

// The read-ahead of the sequential run's `input`, the open file `input_fd`:
// null where the file is a regular one, whose reads never wait for a
// writer, and where the run keeps to one thread (one processor, or one
// worker asked for); else as ReadAhead::start(). Null wherever there are no
// threads.
std::unique_ptr<ReadAhead> read_ahead_for(int input_fd, ByteSource& input);

// The sequential run's source: `file`, or the read-ahead that
// read_ahead_for() gives for it. Started with the run, the reader's thread
// and ring cost least: through a pipe on two processors, 1.8 ms against 1.7
// without at 64 KiB and 3.2 against 2.9 at 1 MiB, the same at 4 MiB, 27.3
// against 30.7 at 20 MB. Started only past the first 2 MiB, so that small
// inputs never pay, it took 7.9 ms against 7.2 at 4 MiB and 28.2 at 20 MB:
// in the middle of a run the consumer waits for the new thread's first
// block, at the start the writer's own start hides that.
class SequentialInput : public ByteSource {
 public:
  explicit SequentialInput(ByteSource& file) : file_(file) {}
  // Stops and waits for a read-ahead not left running.
  ~SequentialInput() override = default;
  SequentialInput(const SequentialInput&) = delete;
  SequentialInput& operator=(const SequentialInput&) = delete;

  // The file is the open `input_fd`: reads ahead of the run from now on,
  // where read_ahead_for() allows.
  void read_ahead_from(int input_fd) { ahead_ = read_ahead_for(input_fd, file_); }

  Result read(char* buffer, std::size_t capacity) override {
    return ahead_ ? ahead_->read(buffer, capacity) : file_.read(buffer, capacity);
  }

  // The run reads no more: whether the input may be closed, as the
  // read-ahead says; true without one. A reader that may still be in a read
  // is left, with its ring and the input, to the process's end.
  bool stop_and_may_close_input();

  // The read-ahead; null before it starts and without one.
  const ReadAhead* read_ahead() const { return ahead_.get(); }

 private:
  ByteSource& file_;
  std::unique_ptr<ReadAhead> ahead_;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_READ_AHEAD_H_
