#include "chunked_run.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "chunked_run_turns.h"
#include "lent_bytes.h"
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

}  // namespace

struct ChunkedRun::Pipeline {
  // The bytes of one chunk, read by its worker's line reader where it
  // converts them, so that they come into its own processor's cache.
  class ChunkSource : public ByteSource {
   public:
    Result read(char* buffer, std::size_t capacity) override {
      if (at == to) return {Status::kEnd, 0};
      if (capacity > to - at) capacity = static_cast<std::size_t>(to - at);
      const Result got = input->read_at(at, buffer, capacity);
      if (got.status == Status::kData) at += got.bytes;
      return got;
    }
    PositionalSource* input = nullptr;
    std::uint64_t at = 0;
    std::uint64_t to = 0;
  };

  // Where a chunk that runs to the input's end ends.
  static constexpr std::uint64_t TO_THE_END = UINT64_MAX;

  // A chunk as cut and, once a worker has taken it, as converted: the
  // reader fills the first fields, the chunk's worker the rest, and each
  // says so in its turn before anyone else looks.
  struct Slot {
    std::uint64_t from = 0;  // the input's offset of the chunk's first record
    std::uint64_t to = 0;    // ... and of the record behind its last, or TO_THE_END

    bool last = false;         // the input ends with this chunk
    bool read_failed = false;  // ... because a read failed
    // In the slot's memory: a batch of the chunk's records, each marked
    // where its progress line and its output end, all counted from the
    // batch's start. A chunk is one batch unless its records outgrow the
    // streams or the ledger.
    std::optional<SlotBuffer> output;
    std::optional<SlotBuffer> console;
    std::optional<RecordLedger> ledger;
  };

  struct Worker {
    ChunkSource chunk;
    LineReader lines{chunk};
    std::thread thread;
  };

  explicit Pipeline(const ChunkPlan& plan)
      : worker_count(plan.workers),
        block_size(plan.block_size),
        slot_count(plan.slots),
        output_block(std::max(block_size / 4 * OUTPUT_QUARTERS, MIN_STREAM_BLOCK)),
        console_block(std::max(block_size / 4 * CONSOLE_QUARTERS, MIN_STREAM_BLOCK)),
        output_room(round_up_to_alignment(SlotBuffer::block_bytes(output_block))),
        console_room(round_up_to_alignment(SlotBuffer::block_bytes(console_block))),
        // A mark for every eight bytes of a block, as lines are longer.
        ledger_capacity(block_size / 8 > RecordLedger::CAPACITY ? block_size / 8 : RecordLedger::CAPACITY),
        ledger_room(round_up_to_alignment(ledger_capacity * sizeof(RecordLedger::Mark))),
        slot_room(output_room + console_room + ledger_room),
        turns(slot_count),
        memory(static_cast<char*>(::operator new[](slot_count * slot_room, std::align_val_t{ROOM_ALIGNMENT},
                                                   std::nothrow))),
        slots(new (std::nothrow) Slot[slot_count]),
        workers(new (std::nothrow) Worker[worker_count]) {
    if (!allocated()) return;
    for (std::size_t i = 0; i < slot_count; ++i) {
      Slot& slot = slots[i];
      char* const streams = slot_memory(i);
      slot.output.emplace(streams, output_block);
      slot.console.emplace(streams + output_room, console_block);
      slot.ledger.emplace(reinterpret_cast<RecordLedger::Mark*>(streams + output_room + console_room),
                          ledger_capacity);
    }
  }

  bool allocated() const { return turns.allocated() && slots && workers && memory; }
  char* slot_memory(std::size_t index) { return memory.get() + index * slot_room; }
  Slot& slot_of(std::uint64_t sequence) { return slots[sequence % slot_count]; }

  bool start_worker();
  void read_chunks();
  std::uint64_t cut_chunk(std::uint64_t from);
  bool read_fully(std::uint64_t offset, std::size_t size);
  void convert_chunks(Worker& worker);
  // Begins a batch of the slot's chunk, the streams and the ledger empty.
  static void start_batch(Slot& slot);
  Outcome write_chunks();
  bool write_batch(const Slot& slot);

  // What a slot's streams hold, in quarters of its block of input; beyond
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
  // and 2 the console's of 28 bytes or more. Every byte of a slot may be touched
  // on short lines: more would take eight workers past 32 MiB.
  static constexpr std::size_t OUTPUT_QUARTERS = 9;
  static constexpr std::size_t CONSOLE_QUARTERS = 8;
  static constexpr std::size_t MIN_STREAM_BLOCK = 64 * 1024;

  const unsigned worker_count;
  const std::size_t block_size;
  const std::size_t slot_count;
  const std::size_t output_block;
  const std::size_t console_block;
  const std::size_t output_room;  // a stream's whole block, to the next page
  const std::size_t console_room;
  const std::size_t ledger_capacity;
  const std::size_t ledger_room;
  const std::size_t slot_room;
  ChunkTurns turns;
  // Before the slots, whose fences lie in it and are lifted as they go.
  const std::unique_ptr<char[], PageAlignedDelete> memory;
  const std::unique_ptr<Slot[]> slots;
  const std::unique_ptr<Worker[]> workers;

  // Set for the run before any thread starts.
  PositionalSource* input = nullptr;
  const ConverterProfile* profile = nullptr;
  // The writer's, set before it writes.
  OutputStream* console = nullptr;
  OutputStream* output = nullptr;
  RecordLedger* ledger = nullptr;

  std::thread reader;
  // The reader's: the end of a block, where it looks for the chunk's last
  // line end. Lines are short, so it seldom reads more than once.
  static constexpr std::size_t CUT_WINDOW = 4096;
  char window[CUT_WINDOW];
  // Workers started: the first by start(), before the reader, the others
  // by the reader, one after each chunk it cuts, since the writer's own
  // thread has the old output to empty meanwhile. Read by others only once
  // the reader has ended.
  unsigned started = 0;
};

bool ChunkedRun::Pipeline::start_worker() {
  Worker& worker = workers[started];
  if (!start_thread(worker.thread, [this, &worker] { convert_chunks(worker); })) return false;
  ++started;
  return true;
}

void ChunkedRun::Pipeline::read_chunks() {
  std::uint64_t from = 0;  // where the next chunk begins
  bool starting = true;    // until all workers run or a thread cannot be had
  for (std::uint64_t sequence = 0;; ++sequence) {
    if (!turns.reader_waits_for_slot(sequence)) return;
    Slot& slot = slot_of(sequence);
    slot.from = from;
    slot.to = cut_chunk(from);
    const bool last = slot.to == TO_THE_END;
    turns.chunk_read(sequence, last);
    if (last) return;
    from = slot.to;
    // One worker more for the chunks to come.
    if (starting && started < worker_count) starting = start_worker();
  }
}

// Where the chunk that begins at `from` ends: at the last record boundary
// of the block_size bytes from there, found by reading back from their end,
// or TO_THE_END where the input ends among them or a read fails. A 0x1A
// among them is left to the worker that meets it: a boundary before it is
// one of the input that ends there too.
std::uint64_t ChunkedRun::Pipeline::cut_chunk(std::uint64_t from) {
  const std::uint64_t end = from + block_size;
  char last_byte = '\0';
  for (std::uint64_t to = end; to > from;) {
    const std::uint64_t at = to - from > CUT_WINDOW ? to - CUT_WINDOW : from;
    const std::size_t size = static_cast<std::size_t>(to - at);
    if (!read_fully(at, size)) return TO_THE_END;
    if (to == end) last_byte = window[size - 1];
    for (std::size_t i = size; i > 0; --i) {
      if (window[i - 1] == LINE_END) return at + i;
    }
    to = at;
  }
  return from + record_boundary_without_line_end(block_size, last_byte);
}

// The `size` bytes at `offset` into the window; false where the input ends
// before them or a read fails.
bool ChunkedRun::Pipeline::read_fully(std::uint64_t offset, std::size_t size) {
  for (std::size_t filled = 0; filled < size;) {
    const ByteSource::Result got = input->read_at(offset + filled, window + filled, size - filled);
    if (got.status != ByteSource::Status::kData) return false;
    filled += got.bytes;
  }
  return true;
}

void ChunkedRun::Pipeline::convert_chunks(Worker& worker) {
  worker.chunk.input = input;
  for (std::uint64_t sequence; turns.worker_takes_chunk(&sequence);) {
    Slot& slot = slot_of(sequence);
    start_batch(slot);
    worker.chunk.at = slot.from;
    worker.chunk.to = slot.to;
    worker.lines.restart();
    for (std::string_view line; worker.lines.read_line(line);) {
      if (slot.ledger->full() || slot.output->room() <= SlotBuffer::MAX_RESERVE ||
          slot.console->room() <= SlotBuffer::MAX_RESERVE) {
        // The writer takes the batch's turns while the worker waits.
        if (!turns.worker_hands_over(sequence)) return;
        start_batch(slot);
      }
      put_record(line, *slot.console, *slot.output, *profile);
      slot.ledger->mark(slot.console->position(), slot.output->position());
    }
    slot.read_failed = worker.lines.failed();
    slot.last = slot.to == TO_THE_END || slot.read_failed || worker.lines.met_end_of_input();
    turns.chunk_converted(sequence);
  }
}

void ChunkedRun::Pipeline::start_batch(Slot& slot) {
  slot.output->restart();
  slot.console->restart();
  slot.ledger->clear(0, 0);
}

ChunkedRun::Outcome ChunkedRun::Pipeline::write_chunks() {
  for (std::uint64_t sequence = 0;; ++sequence) {
    Slot& slot = slot_of(sequence);
    while (turns.writer_takes(sequence)) {
      if (!write_batch(slot)) return Outcome::kOutputFailed;
      turns.writer_wrote(sequence);
    }
    if (!write_batch(slot)) return Outcome::kOutputFailed;
    if (slot.last) return slot.read_failed ? Outcome::kReadFailed : Outcome::kInputEnded;
    turns.writer_releases(sequence);
  }
}

// Takes the turns of the batch's records in order, as the sequential run
// does, with the bytes they have. Between two records where a stream would
// hand on a block or the ledger fill, the turns change nothing but the
// streams' bytes and the ledger's marks, so those records are taken at once.
// The slot's bytes are lent to the streams for the call, which hand them
// on from where they lie and copy only what is left of them at its end.
bool ChunkedRun::Pipeline::write_batch(const Slot& slot) {
  LentBytes console_bytes(*console, slot.console->bytes());
  LentBytes output_bytes(*output, slot.output->bytes());
  const RecordLedger::Mark* const marks = slot.ledger->marks();
  const std::size_t records = slot.ledger->size();
  const std::uint64_t console_base = console->position();
  const std::uint64_t output_base = output->position();
  RecordLedger::Mark done{0, 0};  // where the records taken end
  for (std::size_t next = 0; next < records;) {
    // The first record whose progress line or output fills its stream's
    // block, or that finds the ledger full.
    const std::uint64_t console_fills = console->block_end();
    const std::uint64_t output_fills = output->block_end();
    const RecordLedger::Mark* const from = marks + next;
    const RecordLedger::Mark* const until = marks + std::min(records, next + (ledger->capacity() - ledger->size()));
    const RecordLedger::Mark* const event = std::partition_point(from, until, [&](const RecordLedger::Mark& m) {
      return console_base + m.console < console_fills && output_base + m.output < output_fills;
    });
    if (event != from) {
      const RecordLedger::Mark last = event[-1];
      console_bytes.take(last.console - done.console);
      output_bytes.take(last.output - done.output);
      for (const RecordLedger::Mark* m = from; m != event; ++m) {
        ledger->mark(console_base + m->console, output_base + m->output);
      }
      done = last;
      next = static_cast<std::size_t>(event - marks);
    }
    if (next == records) break;
    const RecordLedger::Mark mark = marks[next];
    const bool going_on = take_record_turn(*console, *output, *ledger, [&] {
      console_bytes.take(mark.console - done.console);
      console->end_write();
      output_bytes.take(mark.output - done.output);
    });
    if (!going_on) return false;
    done = mark;
    ++next;
  }
  return true;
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
  Pipeline& pipeline = *pipeline_;
  pipeline.input = &input;
  pipeline.profile = &profile;
  // Nothing is read unless a worker is there to take it.
  if (!pipeline.start_worker()) return false;
  if (start_thread(pipeline.reader, [&pipeline] { pipeline.read_chunks(); })) return true;
  stop();
  return false;
}

ChunkedRun::Outcome ChunkedRun::write(OutputStream& console, OutputStream& output, RecordLedger& ledger) {
  Pipeline& pipeline = *pipeline_;
  // Else nobody would ever hand the writer a chunk.
  if (!pipeline.reader.joinable()) return Outcome::kNotStarted;
  pipeline.console = &console;
  pipeline.output = &output;
  pipeline.ledger = &ledger;
  const Outcome outcome = pipeline.write_chunks();
  stop();
  return outcome;
}

}  // namespace converter
