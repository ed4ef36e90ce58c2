#include "chunked_run.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "batch_writer.h"
#include "chunked_run_turns.h"
#include "slot_buffer.h"

namespace converter {
namespace {

constexpr std::size_t ROOM_ALIGNMENT = IO_BUFFER_ALIGNMENT;

constexpr std::size_t round_up_to_alignment(std::size_t size) {
  return (size + ROOM_ALIGNMENT - 1) / ROOM_ALIGNMENT * ROOM_ALIGNMENT;
}

struct PageAlignedDelete {
  void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{ROOM_ALIGNMENT}); }
};

// Where a chunk that runs to the input's end ends.
constexpr std::uint64_t TO_THE_END = UINT64_MAX;

// A chunk as cut and, once taken, as converted: the reader sets `from` and
// `to`, whoever converts the chunk the rest, and each says so in its turn
// before anyone else looks.
struct Slot {
  std::uint64_t from = 0;  // the input's offset of the chunk's first record
  std::uint64_t to = 0;    // ... and of the record behind its last, or TO_THE_END

  bool last = false;         // the input ends with this chunk
  bool read_failed = false;  // ... because a read failed
  // In the slot's memory: a batch of the chunk's records, each marked
  // where its progress line and its output end, all counted from the
  // batch's start. A chunk is one batch unless its records outgrow the
  // buffers or the ledger.
  std::optional<SlotBuffer> output;
  std::optional<SlotBuffer> console;
  std::optional<RecordLedger> ledger;

  // Begins a batch, the buffers and the ledger empty.
  void start_batch() {
    output->restart();
    console->restart();
    ledger->clear(0, 0);
  }
  RecordBatch batch() const { return {console->bytes(), output->bytes(), ledger->marks(), ledger->size()}; }
};

// The slots of a run and the memory they lie in, all of it allocated at
// once.
class SlotRing {
 public:
  SlotRing(std::size_t slots, std::size_t block_size);
  SlotRing(const SlotRing&) = delete;
  SlotRing& operator=(const SlotRing&) = delete;
  bool allocated() const { return memory_ && slots_; }
  Slot& slot_of(std::uint64_t sequence) { return slots_[sequence % slot_count_]; }

 private:
  // What a slot's buffers hold, in quarters of its block of input; beyond
  // it the chunk goes to the writer in batches, and its worker waits for
  // the writer after each. The most a byte of input makes:
  //   MOLKEN's output: 8 on lines of a lone LF; under 4 on lines of 100
  //     bytes or more (mostly markers); 2 + 6/D on D-byte lines with no
  //     separator and no marker; 1.27 on the benchmark's dictionary lines;
  //   FLOMBIC's output: 6 on lines of a lone LF, 1 + 6/D on D-byte lines;
  //   the console of either: 28 on lines of a lone LF, 1 + 28/D on D-byte
  //     lines with no separator, 0.66 on dictionary lines.
  // So 9/4 holds MOLKEN's separator-less lines of 24 bytes or more that
  // hold no marker (a line of markers alone makes about 3 bytes a byte),
  // and 2 the console's of 28 bytes or more. Every byte of a slot may be
  // touched on short lines: more would take eight workers past 32 MiB.
  static constexpr std::size_t OUTPUT_QUARTERS = 9;
  static constexpr std::size_t CONSOLE_QUARTERS = 8;
  static constexpr std::size_t MIN_BUFFER_BLOCK = 64 * 1024;

  char* slot_memory(std::size_t index) { return memory_.get() + index * slot_room_; }

  const std::size_t slot_count_;
  const std::size_t output_block_;
  const std::size_t console_block_;
  const std::size_t output_room_;  // a buffer's whole block, to the next page
  const std::size_t console_room_;
  const std::size_t ledger_capacity_;
  const std::size_t ledger_room_;
  const std::size_t slot_room_;
  // Before the slots, whose fences lie in it and are lifted as they go.
  const std::unique_ptr<char[], PageAlignedDelete> memory_;
  const std::unique_ptr<Slot[]> slots_;
};

SlotRing::SlotRing(std::size_t slots, std::size_t block_size)
    : slot_count_(slots),
      output_block_(std::max(block_size / 4 * OUTPUT_QUARTERS, MIN_BUFFER_BLOCK)),
      console_block_(std::max(block_size / 4 * CONSOLE_QUARTERS, MIN_BUFFER_BLOCK)),
      output_room_(round_up_to_alignment(SlotBuffer::block_bytes(output_block_))),
      console_room_(round_up_to_alignment(SlotBuffer::block_bytes(console_block_))),
      // A mark for every eight bytes of a block, as lines are longer.
      ledger_capacity_(block_size / 8 > RecordLedger::CAPACITY ? block_size / 8 : RecordLedger::CAPACITY),
      ledger_room_(round_up_to_alignment(ledger_capacity_ * sizeof(RecordLedger::Mark))),
      slot_room_(output_room_ + console_room_ + ledger_room_),
      memory_(static_cast<char*>(
          ::operator new[](slot_count_ * slot_room_, std::align_val_t{ROOM_ALIGNMENT}, std::nothrow))),
      slots_(new (std::nothrow) Slot[slot_count_]) {
  if (!allocated()) return;
  for (std::size_t i = 0; i < slot_count_; ++i) {
    Slot& slot = slots_[i];
    char* const buffers = slot_memory(i);
    slot.output.emplace(buffers, output_block_);
    slot.console.emplace(buffers + output_room_, console_block_);
    slot.ledger.emplace(reinterpret_cast<RecordLedger::Mark*>(buffers + output_room_ + console_room_),
                        ledger_capacity_);
  }
}

// The bytes of one chunk, read by the line reader that converts them, so
// that they come into its own processor's cache.
class ChunkSource : public ByteSource {
 public:
  explicit ChunkSource(PositionalSource& input) : input_(input) {}
  void restart(const Slot& slot) {
    at_ = slot.from;
    to_ = slot.to;
  }
  Result read(char* buffer, std::size_t capacity) override {
    if (at_ == to_) return {Status::kEnd, 0};
    if (capacity > to_ - at_) capacity = static_cast<std::size_t>(to_ - at_);
    const Result got = input_.read_at(at_, buffer, capacity);
    if (got.status == Status::kData) at_ += got.bytes;
    return got;
  }

 private:
  PositionalSource& input_;
  std::uint64_t at_ = 0;
  std::uint64_t to_ = 0;
};

// The reader's: where each chunk ends.
class ChunkCutter {
 public:
  ChunkCutter(PositionalSource& input, std::size_t block_size) : input_(input), block_size_(block_size) {}
  ChunkCutter(const ChunkCutter&) = delete;
  ChunkCutter& operator=(const ChunkCutter&) = delete;

  // Where the chunk that begins at `from` ends: at the last record
  // boundary of the block_size bytes from there, found by reading back
  // from their end, or TO_THE_END where the input ends among them or a read
  // fails. A 0x1A among them is left to whoever converts the chunk: a
  // boundary before it is one of the input that ends there too.
  std::uint64_t cut(std::uint64_t from) {
    const std::uint64_t end = from + block_size_;
    char last_byte = '\0';
    for (std::uint64_t to = end; to > from;) {
      const std::uint64_t at = to - from > WINDOW ? to - WINDOW : from;
      const std::size_t size = static_cast<std::size_t>(to - at);
      if (!read_fully(at, size)) return TO_THE_END;
      if (to == end) last_byte = window_[size - 1];
      for (std::size_t i = size; i > 0; --i) {
        if (window_[i - 1] == LINE_END) return at + i;
      }
      to = at;
    }
    return from + record_boundary_without_line_end(block_size_, last_byte);
  }

 private:
  // The `size` bytes at `offset` into the window; false where the input
  // ends before them or a read fails.
  bool read_fully(std::uint64_t offset, std::size_t size) {
    for (std::size_t filled = 0; filled < size;) {
      const ByteSource::Result got = input_.read_at(offset + filled, window_ + filled, size - filled);
      if (got.status != ByteSource::Status::kData) return false;
      filled += got.bytes;
    }
    return true;
  }

  PositionalSource& input_;
  const std::size_t block_size_;
  // The end of a block, where the chunk's last line end is looked for.
  // Lines are short, so it is seldom read more than once.
  static constexpr std::size_t WINDOW = 4096;
  char window_[WINDOW];
};

// What converts chunks, each into its slot: a worker's, and the writer's.
class ChunkConverter {
 public:
  ChunkConverter(PositionalSource& input, const ConverterProfile& profile) : chunk_(input), profile_(profile) {}
  ChunkConverter(const ChunkConverter&) = delete;
  ChunkConverter& operator=(const ChunkConverter&) = delete;

  // Converts the chunk in `slot` a batch at a time: `hand_over` takes each
  // batch that fills the slot, and the conversion stops where it returns
  // false. True once the chunk is converted, what is left of it in the
  // slot.
  template <class HandOver>
  bool convert(Slot& slot, HandOver&& hand_over) {
    slot.start_batch();
    chunk_.restart(slot);
    lines_.restart();
    struct Batches final : BatchEnd {
      Slot& slot;
      HandOver& take;
      bool stopped = false;
      Batches(Slot& s, HandOver& t) : slot(s), take(t) {}
      bool hand_over() override {
        stopped = !take();
        if (!stopped) slot.start_batch();
        return !stopped;
      }
    } batches{slot, hand_over};
    profile_.record_loops.batches(lines_, *slot.console, *slot.output, *slot.ledger, batches);
    if (batches.stopped) return false;
    slot.read_failed = lines_.failed();
    slot.last = slot.to == TO_THE_END || slot.read_failed || lines_.met_end_of_input();
    return true;
  }

 private:
  ChunkSource chunk_;
  LineReader lines_{chunk_};
  const ConverterProfile& profile_;
};

}  // namespace

struct ChunkedRun::Pipeline {
  struct Worker {
    std::optional<ChunkConverter> converter;
    std::thread thread;
  };
  class Writer;

  explicit Pipeline(const ChunkPlan& plan)
      : worker_count(plan.workers),
        block_size(plan.block_size),
        ring(plan.slots, plan.block_size),
        turns(plan.slots),
        workers(new (std::nothrow) Worker[worker_count + 1]) {}
  bool allocated() const { return ring.allocated() && turns.allocated() && workers; }

  // Begins the job; false when no thread can be had for the first worker
  // or the reader.
  bool start(PositionalSource& input, const ConverterProfile& profile);
  bool start_worker();
  void read_chunks(ChunkCutter& cutter);
  void convert_chunks(Worker& worker);

  const unsigned worker_count;
  const std::size_t block_size;
  SlotRing ring;
  ChunkTurns turns;
  // One for each worker, and the writer's last.
  const std::unique_ptr<Worker[]> workers;

  std::thread reader;
  // Workers started: the first by start(), before the reader, the others
  // by the reader, one after each chunk it cuts, since the writer's own
  // thread has the old output to empty meanwhile. Read by others only once
  // the reader has ended.
  unsigned started = 0;
};

// The writer: takes the chunks in order and writes their batches through
// a BatchWriter, as each is handed over or converted. Where it would wait
// for one while a chunk is cut that nobody has taken, it converts that one
// itself, with the converter kept for it.
class ChunkedRun::Pipeline::Writer {
 public:
  Writer(Pipeline& pipeline, OutputStream& console, OutputStream& output, RecordLedger& ledger)
      : pipeline_(pipeline), batches_(console, output, ledger) {}
  // The whole run, to its end.
  Outcome write() { return *write_chunks(UINT64_MAX, true); }

 private:
  // Writes the chunks from next_ on, in order, up to `until`, converting
  // chunks that nobody has taken where it would wait if it `may_convert`;
  // nullopt when it gets there, else how the run ended.
  std::optional<Outcome> write_chunks(std::uint64_t until, bool may_convert);
  std::optional<Outcome> convert_ahead(std::uint64_t sequence);

  Pipeline& pipeline_;
  BatchWriter batches_;
  std::uint64_t next_ = 0;  // the first chunk not written in full
};

bool ChunkedRun::Pipeline::start(PositionalSource& input, const ConverterProfile& profile) {
  for (unsigned i = 0; i <= worker_count; ++i) workers[i].converter.emplace(input, profile);
  // Nothing is read unless a worker is there to take it.
  if (!start_worker()) return false;
  return start_thread(reader, [this, source = &input] {
    ChunkCutter cutter(*source, block_size);
    read_chunks(cutter);
  });
}

bool ChunkedRun::Pipeline::start_worker() {
  Worker& worker = workers[started];
  if (!start_thread(worker.thread, [this, &worker] { convert_chunks(worker); })) return false;
  ++started;
  return true;
}

void ChunkedRun::Pipeline::read_chunks(ChunkCutter& cutter) {
  std::uint64_t from = 0;  // where the next chunk begins
  bool starting = true;    // until all workers run or a thread cannot be had
  for (std::uint64_t sequence = 0;; ++sequence) {
    if (!turns.reader_waits_for_slot(sequence)) return;
    Slot& slot = ring.slot_of(sequence);
    slot.from = from;
    slot.to = cutter.cut(from);
    const bool last = slot.to == TO_THE_END;
    turns.chunk_read(sequence, last);
    if (last) return;
    from = slot.to;
    // One worker more for the chunks to come.
    if (starting && started < worker_count) starting = start_worker();
  }
}

void ChunkedRun::Pipeline::convert_chunks(Worker& worker) {
  for (std::uint64_t sequence; turns.take_chunk(&sequence);) {
    // The writer takes the batch's turns while the worker waits.
    const bool converted =
        worker.converter->convert(ring.slot_of(sequence), [&] { return turns.worker_hands_over(sequence); });
    if (!converted) return;
    turns.chunk_converted(sequence);
  }
}

std::optional<ChunkedRun::Outcome> ChunkedRun::Pipeline::Writer::write_chunks(std::uint64_t until,
                                                                              bool may_convert) {
  while (next_ < until) {
    const std::uint64_t sequence = next_;
    const Slot& slot = pipeline_.ring.slot_of(sequence);
    std::uint64_t untaken = 0;
    switch (pipeline_.turns.writer_takes(sequence, may_convert, &untaken)) {
      case ChunkTurns::WriterTurn::kBatch:
        if (!batches_.write(slot.batch())) return Outcome::kOutputFailed;
        pipeline_.turns.writer_wrote(sequence);
        break;
      case ChunkTurns::WriterTurn::kUntaken:
        if (const std::optional<Outcome> ended = convert_ahead(untaken)) return ended;
        break;
      case ChunkTurns::WriterTurn::kConverted:
        if (!batches_.write(slot.batch())) return Outcome::kOutputFailed;
        if (slot.last) return slot.read_failed ? Outcome::kReadFailed : Outcome::kInputEnded;
        pipeline_.turns.release_slot(sequence);
        ++next_;
        break;
    }
  }
  return std::nullopt;
}

// A batch of chunk `sequence` that fills its slot is written at once, once
// the chunks before it are, which the writer waits for without taking
// another chunk. The run may end among them.
std::optional<ChunkedRun::Outcome> ChunkedRun::Pipeline::Writer::convert_ahead(std::uint64_t sequence) {
  Slot& slot = pipeline_.ring.slot_of(sequence);
  std::optional<Outcome> ended;
  const bool converted = pipeline_.workers[pipeline_.worker_count].converter->convert(slot, [&] {
    ended = write_chunks(sequence, false);
    if (!ended && !batches_.write(slot.batch())) ended = Outcome::kOutputFailed;
    return !ended;
  });
  if (converted) pipeline_.turns.chunk_converted(sequence);
  return ended;
}

ChunkedRun::ChunkedRun(std::unique_ptr<Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}

ChunkedRun::~ChunkedRun() { stop(); }

void ChunkedRun::stop() {
  Pipeline& pipeline = *pipeline_;
  pipeline.turns.stop();
  if (pipeline.reader.joinable()) pipeline.reader.join();
  for (unsigned i = 0; i < pipeline.started; ++i) {
    if (pipeline.workers[i].thread.joinable()) pipeline.workers[i].thread.join();
  }
}

std::unique_ptr<ChunkedRun> ChunkedRun::create(const ChunkPlan& plan) {
  ChunkPlan sized = plan;
  if (sized.workers < 1) sized.workers = 1;
  if (sized.slots < 1) sized.slots = 1;
  if (sized.block_size < MIN_CHUNK_BLOCK_SIZE) sized.block_size = MIN_CHUNK_BLOCK_SIZE;
  std::unique_ptr<Pipeline> pipeline(new (std::nothrow) Pipeline(sized));
  if (!pipeline || !pipeline->allocated()) return nullptr;
  return std::unique_ptr<ChunkedRun>(new (std::nothrow) ChunkedRun(std::move(pipeline)));
}

bool ChunkedRun::start(PositionalSource& input, const ConverterProfile& profile) {
  if (pipeline_->start(input, profile)) return true;
  stop();
  return false;
}

ChunkedRun::Outcome ChunkedRun::write(OutputStream& console, OutputStream& output, RecordLedger& ledger) {
  Pipeline& pipeline = *pipeline_;
  // Else nobody would ever hand the writer a chunk.
  if (!pipeline.reader.joinable()) return Outcome::kNotStarted;
  const Outcome outcome = Pipeline::Writer(pipeline, console, output, ledger).write();
  stop();
  return outcome;
}

}  // namespace converter
