// Whose turn it is in the chunked run: the one lock, and every wait. Three
// roles share a ring of slots, chunk s in slot s % slots:
//
//   reader  waits for a free slot (chunk s - slots released), cuts chunk s
//           for it, and says so;
//   worker  waits for a chunk that is cut and nobody has taken, takes it,
//           reads and converts it into its slot and says so; a batch of
//           its records that fills the slot on the way is handed over, and
//           the worker waits until the writer has written it;
//   writer  waits, chunk by chunk in order, for a batch handed over or the
//           chunk converted, writes it, and releases the slot. Where it
//           would wait while a chunk is cut that nobody has taken, it takes
//           that chunk and converts it itself; a batch of it that fills the
//           slot it writes itself, once the chunks before it are written.
//
// The read-ahead of an input that is no regular file (read_ahead.h) takes
// the same turns on a ring of its own: its thread is the reader, and the
// sequential run's thread takes each block and releases its slot.
//
// stop() ends every wait at once. No wake-up is lost: each wait is for a
// condition on the state below, tested under the lock, and whatever makes
// a condition true does so under the lock and then notifies the one
// condition variable its waiter sleeps on.
#ifndef CONVERTER_FRAME_CHUNKED_RUN_TURNS_H_
#define CONVERTER_FRAME_CHUNKED_RUN_TURNS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace converter {

// Starts `body` on `thread`; false when no thread can be had. That is no
// failure: the others do its share, or the sequential run all of it.
template <class Body>
bool start_thread(std::thread& thread, Body body) {
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return thread.joinable();
}

class ChunkTurns {
 public:
  // Turns for `slots` slots; check allocated() before use.
  explicit ChunkTurns(std::size_t slots)
      : slots_(slots), slot_turns_(new (std::nothrow) SlotTurn[slots]) {}
  bool allocated() const { return slot_turns_ != nullptr; }

  // Reader: waits until chunk `sequence` has a free slot; false once stopped.
  // When it must wait, it waits for a quarter of the ring at once, so that
  // the writer, whose pace is the run's, seldom has to wake it.
  bool reader_waits_for_slot(std::uint64_t sequence) {
    std::unique_lock guard(lock_);
    if (!stopped_ && released_ + slots_ <= sequence) {
      const std::uint64_t refill = slots_ / 4 > 0 ? slots_ / 4 : 1;
      reader_awaits_ = sequence + refill - slots_;
      slot_freed_.wait(guard, [&] { return stopped_ || released_ >= reader_awaits_; });
      reader_awaits_ = NOBODY;
    }
    return !stopped_;
  }
  // Reader: chunk `sequence` lies in its slot; `last` when the input ends
  // with it.
  void chunk_read(std::uint64_t sequence, bool last) {
    bool wake_writer;
    {
      std::lock_guard guard(lock_);
      read_ = sequence + 1;
      input_ended_ = last;
      wake_writer = writer_awaits_ != NOBODY;
    }
    // A writer that waits may take it.
    if (wake_writer) chunk_ready_.notify_one();
    // Past the last chunk, every waiting worker leaves.
    if (last) {
      chunk_read_.notify_all();
    } else {
      chunk_read_.notify_one();
    }
  }

  // Waits for a chunk that is read and not taken, and takes it; false when
  // none will come (the input ended, or the run stopped).
  bool take_chunk(std::uint64_t* sequence) {
    std::unique_lock guard(lock_);
    chunk_read_.wait(guard, [&] { return stopped_ || taken_ < read_ || input_ended_; });
    if (stopped_ || taken_ == read_) return false;
    *sequence = taken_++;
    return true;
  }
  // Worker: a batch of chunk `sequence`, which lies in its slot, handed to
  // the writer; waits until it is written and returns true, or false once
  // the run stopped.
  bool worker_hands_over(std::uint64_t sequence) {
    SlotTurn& turn = slot_turns_[sequence % slots_];
    std::unique_lock guard(lock_);
    turn.handed_over = true;
    if (writer_awaits_ == sequence) chunk_ready_.notify_one();
    handover_written_.wait(guard, [&] { return stopped_ || !turn.handed_over; });
    return !turn.handed_over;
  }
  // Worker, or the writer of a chunk it took: chunk `sequence` is
  // converted.
  void chunk_converted(std::uint64_t sequence) {
    bool wake;
    {
      std::lock_guard guard(lock_);
      slot_turns_[sequence % slots_].converted = sequence + 1;
      wake = writer_awaits_ == sequence;
    }
    if (wake) chunk_ready_.notify_one();
  }

  // Writer: waits for the next turn of chunk `sequence`: a batch handed
  // over, or the chunk converted, what is left of it in its slot; or, when
  // it `may_convert`, a chunk read that nobody has taken, which it takes
  // (`*taken`). Ends only so: only the writer's thread stops a running run,
  // and never while it waits here.
  enum class WriterTurn { kBatch, kConverted, kUntaken };
  WriterTurn writer_takes(std::uint64_t sequence, bool may_convert, std::uint64_t* taken) {
    SlotTurn& turn = slot_turns_[sequence % slots_];
    std::unique_lock guard(lock_);
    writer_awaits_ = sequence;
    chunk_ready_.wait(guard, [&] {
      return turn.handed_over || turn.converted == sequence + 1 || (may_convert && taken_ < read_);
    });
    writer_awaits_ = NOBODY;
    if (turn.handed_over) return WriterTurn::kBatch;
    if (turn.converted == sequence + 1) return WriterTurn::kConverted;
    *taken = taken_++;
    return WriterTurn::kUntaken;
  }
  // Writer: the block that chunk `sequence` handed over is written.
  void writer_wrote(std::uint64_t sequence) {
    {
      std::lock_guard guard(lock_);
      slot_turns_[sequence % slots_].handed_over = false;
    }
    // Workers of other chunks whose blocks wait wake too and sleep again:
    // blocks that fill in the middle of a chunk are rare.
    handover_written_.notify_all();
  }
  // Chunk `sequence` is done with, its slot free for chunk `sequence` +
  // slots.
  void release_slot(std::uint64_t sequence) {
    bool wake;
    {
      std::lock_guard guard(lock_);
      released_ = sequence + 1;
      wake = released_ == reader_awaits_;
    }
    if (wake) slot_freed_.notify_one();
  }

  // Anyone: the run ends now; every wait returns, and none waits again.
  void stop() {
    {
      std::lock_guard guard(lock_);
      stopped_ = true;
    }
    slot_freed_.notify_all();
    chunk_read_.notify_all();
    chunk_ready_.notify_all();
    handover_written_.notify_all();
  }

 private:
  static constexpr std::uint64_t NOBODY = UINT64_MAX;
  struct SlotTurn {
    std::uint64_t converted = 0;  // the last chunk converted in it, plus one
    bool handed_over = false;     // a batch handed over and not yet written
  };

  const std::size_t slots_;
  const std::unique_ptr<SlotTurn[]> slot_turns_;

  std::mutex lock_;
  std::uint64_t read_ = 0;      // chunks read
  bool input_ended_ = false;    // with chunk read_ - 1
  std::uint64_t taken_ = 0;     // chunks taken
  std::uint64_t released_ = 0;  // chunks written, their slots free
  std::uint64_t reader_awaits_ = NOBODY;  // the released_ it sleeps for
  std::uint64_t writer_awaits_ = NOBODY;  // the chunk it sleeps for
  bool stopped_ = false;
  std::condition_variable slot_freed_;        // the reader
  std::condition_variable chunk_read_;        // idle workers
  std::condition_variable chunk_ready_;       // the writer
  std::condition_variable handover_written_;  // a worker with a batch handed over
};

}  // namespace converter

#endif  // CONVERTER_FRAME_CHUNKED_RUN_TURNS_H_
